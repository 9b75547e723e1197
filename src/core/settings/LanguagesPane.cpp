#include "core/settings/LanguagesPane.h"

#include <algorithm>
#include <vector>

#include "support/Log.h"
#include "support/Settings.h"

namespace nelvo {

LanguagesPane::LanguagesPane(MainLoop& loop, Settings& settings, ModelStore& store,
                             ModelDownloads& downloads)
    : loop_(loop), settings_(settings), store_(store), downloads_(downloads) {
    for (const auto& code : settings_.locales()) selected_.insert(code);
    watch_ = downloads_.changed.connect([this] {
        if (!downloads_.isDownloading()) downloading_.reset();
        changed.emit();
    });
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
    const std::string locale(code);
    // A damaged model is fetched again, whichever it is.
    if (auto damaged = store_.damagedModel(); damaged && damaged->speaks(locale)) return damaged;
    // The one recommended for every language chosen, when it speaks this one; else this
    // language's own.
    std::vector<std::string> chosen(selected_.begin(), selected_.end());
    if (auto model = store_.recommended(chosen); model && model->speaks(locale)) return model;
    return store_.recommended({locale});
}

LanguagesPane::ModelState LanguagesPane::modelState(std::string_view code) const {
    const auto& state = downloads_.state();
    if (downloading_ == code && downloads_.isDownloading()) {
        return {ModelState::Kind::downloading, "Downloading the speech model\u2026",
                state.progress};
    }
    if (auto damaged = store_.damagedModel(), model = modelFor(code);
        damaged && model && model->file == damaged->file) {
        return {ModelState::Kind::damaged,
                "The whisper " + damaged->name + " model is damaged \u2014 download it again (" +
                    damaged->size + ")",
                0};
    }
    if (store_.isInstalled(std::string(code))) {
        auto model = store_.installedModel({std::string(code)});
        return {ModelState::Kind::installed,
                "Installed: whisper " + model->name + ", " + model->size, 1};
    }
    auto model = modelFor(code);
    if (downloads_.isDownloading() && state.model && model && !state.languageModel &&
        state.model->file == model->file) {
        return {ModelState::Kind::downloading, "Downloading the speech model\u2026",
                state.progress};
    }
    if (code == "en-US") {
        return {ModelState::Kind::installed, "Built in: PocketSphinx English, no download needed",
                1};
    }
    if (!model) return {ModelState::Kind::missing, "No speech model is known for this language", 0};
    return {ModelState::Kind::missing,
            "Needs the whisper " + model->name + " model (" + model->size + ")", 0};
}

void LanguagesPane::download(std::string_view code) {
    if (downloads_.isDownloading()) return;
    auto model = modelFor(code);
    if (!model) return;
    downloading_ = std::string(code);
    Log::info("models: downloading " + model->file);
    downloads_.download(*model);
}

void LanguagesPane::cancelDownload() {
    if (!downloads_.isDownloading()) return;
    Log::info("models: cancelling the download");
    downloads_.cancel();
}

std::optional<std::string> LanguagesPane::downloadError() const {
    const auto& state = downloads_.state();
    if (state.kind != ModelDownloads::State::Kind::failed) return std::nullopt;
    return state.error;
}

LanguagesPane::ModelRow LanguagesPane::row(const ModelStore::ModelInfo& model,
                                           bool languageModel) const {
    ModelRow r{model.name,
               (languageModel ? model.name : "whisper " + model.name) + " \u00b7 " + model.size +
                   (model.licence.empty() || !languageModel ? "" : " \u00b7 " + model.licence),
               model.note, ModelRow::Kind::missing, 0};
    const auto& state = downloads_.state();
    if (downloads_.isDownloading() && state.model && state.languageModel == languageModel &&
        state.model->file == model.file) {
        r.kind = ModelRow::Kind::downloading;
        r.progress = state.progress;
    } else if (languageModel) {
        if (store_.languageModel()) r.kind = ModelRow::Kind::inUse;
    } else if (auto damaged = store_.damagedModel(); damaged && damaged->file == model.file) {
        r.kind = ModelRow::Kind::damaged;
    } else if (store_.isModelInstalled(model)) {
        auto used = store_.installedModel(settings_.locales());
        r.kind =
            used && used->file == model.file ? ModelRow::Kind::inUse : ModelRow::Kind::installed;
    }
    return r;
}

std::vector<LanguagesPane::ModelRow> LanguagesPane::speechModels() const {
    std::vector<ModelRow> rows;
    for (const auto& model : store_.known()) rows.push_back(row(model, false));
    return rows;
}

void LanguagesPane::downloadModel(std::string_view name) {
    if (downloads_.isDownloading()) return;
    for (const auto& model : store_.known()) {
        if (model.name != name) continue;
        Log::info("models: downloading " + model.file);
        downloads_.download(model);
        return;
    }
}

void LanguagesPane::removeModel(std::string_view name) {
    for (const auto& model : store_.known()) {
        if (model.name != name || !store_.isModelInstalled(model)) continue;
        if (downloads_.isDownloading() && downloads_.state().model &&
            downloads_.state().model->file == model.file) {
            return;
        }
        store_.remove(model);
        changed.emit();
        return;
    }
}

LanguagesPane::ModelRow LanguagesPane::languageModel() const {
    return row(store_.offeredLanguageModel(), true);
}

void LanguagesPane::downloadLanguageModel() {
    if (downloads_.isDownloading()) return;
    Log::info("models: downloading the clean-up model");
    downloads_.downloadLanguageModel(store_.offeredLanguageModel());
}

bool LanguagesPane::downloadsAutomatically() const {
    return settings_.downloadModelsAutomatically();
}

void LanguagesPane::setDownloadsAutomatically(bool on) {
    settings_.setDownloadModelsAutomatically(on);
    changed.emit();
}

}  // namespace nelvo
