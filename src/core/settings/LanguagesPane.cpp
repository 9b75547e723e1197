#include "core/settings/LanguagesPane.h"

#include <algorithm>
#include <vector>

#include "support/Log.h"
#include "support/Settings.h"

namespace nelvo {

LanguagesPane::LanguagesPane(MainLoop& loop, Settings& settings, ModelStore& store)
    : loop_(loop), settings_(settings), store_(store) {
    for (const auto& code : settings_.locales()) selected_.insert(code);
}

LanguagesPane::~LanguagesPane() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

bool LanguagesPane::isSelected(std::string_view code) const {
    return selected_.contains(code);
}

bool LanguagesPane::canSwitchOff(std::string_view code) const {
    return !isSelected(code) || selected_.size() > 1;
}

void LanguagesPane::set(std::string_view code, bool on) {
    if (on) {
        selected_.insert(std::string(code));
    } else if (canSwitchOff(code)) {
        selected_.erase(std::string(code));
    }
    std::vector<std::string> ordered;
    for (const auto& language : offered) {
        if (isSelected(language.code)) ordered.emplace_back(language.code);
    }
    settings_.setLocales(std::move(ordered));
    changed.emit();
}

std::optional<ModelStore::ModelInfo> LanguagesPane::modelFor(std::string_view code) const {
    const auto language = std::string(code.substr(0, code.find('-')));
    // A damaged model is fetched again, whichever it is.
    if (auto damaged = store_.damagedModel();
        damaged && std::find(damaged->languages.begin(), damaged->languages.end(), language) !=
                       damaged->languages.end()) {
        return damaged;
    }
    for (const auto& model : store_.known()) {
        if (std::find(model.languages.begin(), model.languages.end(), language) !=
            model.languages.end()) {
            return model;
        }
    }
    return std::nullopt;
}

LanguagesPane::ModelState LanguagesPane::modelState(std::string_view code) const {
    if (downloading_ == code) {
        return {ModelState::Kind::downloading, "Downloading the speech model\u2026", progress_};
    }
    if (auto damaged = store_.damagedModel(), model = modelFor(code);
        damaged && model && model->file == damaged->file) {
        return {ModelState::Kind::damaged,
                "The whisper " + damaged->name + " model is damaged \u2014 download it again (" +
                    damaged->size + ")",
                0};
    }
    if (store_.isInstalled(std::string(code))) {
        auto model = store_.installedModel();
        return {ModelState::Kind::installed,
                "Installed: whisper " + model->name + ", " + model->size +
                    (downloadedNow_ ? " \u2014 in use from Nelvo's next start" : ""),
                1};
    }
    if (code == "en-US") {
        return {ModelState::Kind::installed, "Built in: PocketSphinx English, no download needed",
                1};
    }
    auto model = modelFor(code);
    if (!model) return {ModelState::Kind::missing, "No speech model is known for this language", 0};
    return {ModelState::Kind::missing,
            "Needs the whisper " + model->name + " model (" + model->size + ")", 0};
}

void LanguagesPane::download(std::string_view code) {
    if (downloading_) return;
    auto model = modelFor(code);
    if (!model) return;
    downloading_ = std::string(code);
    progress_ = 0;
    downloadError_.reset();
    Log::info("models: downloading " + model->file);
    // The worker reads nothing of the pane but the store; what it reports runs on the main thread,
    // and only while the pane lives.
    auto report = [this, owner = lifetime_.watch()](auto work) {
        loop_.post(guarded(owner, std::move(work)));
    };
    worker_ = std::jthread([self = this, model = *model, report](std::stop_token stop) {
        auto failure = self->store_.download(
            model,
            [self, report, shown = -1.0](std::uint64_t received, std::uint64_t total) mutable {
                if (total == 0) return;
                const double fraction = static_cast<double>(received) / static_cast<double>(total);
                if (fraction - shown < 0.01 && received < total) return;  // a percent at a time
                shown = fraction;
                report([self, fraction] {
                    self->progress_ = fraction;
                    self->changed.emit();
                });
            },
            stop);
        report([self, failure, stopped = stop.stop_requested()] {
            self->downloading_.reset();
            if (failure && !stopped) {
                self->downloadError_ = *failure;
                Log::error("models: download failed \u2014 " + *failure);
            } else if (!failure) {
                self->downloadedNow_ = true;
                Log::info("models: download complete");
            }
            self->changed.emit();
        });
    });
    changed.emit();
}

void LanguagesPane::cancelDownload() {
    if (!downloading_) return;
    worker_.request_stop();
    Log::info("models: cancelling the download");
}

}  // namespace nelvo
