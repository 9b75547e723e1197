#include "transcription/ModelDownloads.h"

#include <algorithm>
#include <cmath>

#include "support/Log.h"

namespace nelvo {

ModelDownloads::ModelDownloads(MainLoop& loop, ModelStore& store) : loop_(loop), store_(store) {}

ModelDownloads::~ModelDownloads() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void ModelDownloads::prepare(const std::vector<std::string>& locales, bool automatic) {
    if (locales.empty() || store_.covers(locales)) return;
    auto model = store_.recommended(locales);
    if (!model) return;
    // The first locale that the models on the machine do not speak is the one the download is for.
    auto installed = store_.damagedModel() ? std::nullopt : store_.installedModel(locales);
    auto unspoken = std::find_if(locales.begin(), locales.end(), [&](const std::string& l) {
        return !installed || !installed->speaks(l);
    });
    const std::string locale = unspoken != locales.end() ? *unspoken : locales.front();
    if (!automatic) {
        Log::info("speech: automatic model download is off \u2014 " + locale +
                  " waits for a model from Settings \u203a Languages");
        return;
    }
    if (isDownloading()) return;
    Log::info("speech: downloading model for " + locale + "\u2026");
    start(*model, false, true, locale);
}

void ModelDownloads::download(const ModelStore::ModelInfo& model) {
    if (isDownloading()) return;
    start(model, false, false, std::nullopt);
}

void ModelDownloads::downloadLanguageModel(const ModelStore::ModelInfo& model) {
    if (isDownloading()) return;
    start(model, true, false, std::nullopt);
}

void ModelDownloads::start(const ModelStore::ModelInfo& model, bool languageModel, bool automatic,
                           std::optional<std::string> locale) {
    state_ = State{State::Kind::downloading, model, languageModel, automatic, 0, std::nullopt};
    fetchingLanguageModel_ = languageModel;
    if (worker_.joinable()) worker_.join();
    // The worker reads nothing of this object but the store; what it reports runs on the main
    // thread, and only while this object lives.
    auto report = [this, owner = lifetime_.watch()](auto work) {
        loop_.post(guarded(owner, std::move(work)));
    };
    worker_ =
        std::jthread([self = this, model, languageModel, locale, report](std::stop_token stop) {
            // Once per percent shown: when the bytes stop coming, the line says how far they got
            // (a step of a hundredth from the last report could leave it a percent behind).
            auto progress = [self, report, shown = -1L](std::uint64_t received,
                                                        std::uint64_t total) mutable {
                if (total == 0) return;
                const double fraction = static_cast<double>(received) / static_cast<double>(total);
                const long percent = std::lround(fraction * 100);
                if (percent == shown && received < total) return;
                shown = percent;
                report([self, fraction] {
                    if (!self->isDownloading()) return;
                    self->state_.progress = fraction;
                    self->changed.emit();
                });
            };
            auto failure = languageModel ? self->store_.downloadLanguageModel(model, progress, stop)
                                         : self->store_.download(model, progress, stop);
            report([self, model, languageModel, locale, failure, stopped = stop.stop_requested()] {
                self->fetchingLanguageModel_ = false;
                if (failure && !stopped) {
                    self->state_.kind = State::Kind::failed;
                    self->state_.error = *failure;
                } else {
                    self->state_ = State{};
                }
                if (!failure) {
                    if (locale) Log::info("speech: " + *locale + " installed");
                    if (self->onInstalled) self->onInstalled(model, languageModel);
                }
                self->changed.emit();
            });
        });
    changed.emit();
}

void ModelDownloads::cancel() {
    if (!isDownloading()) return;
    worker_.request_stop();
}

std::optional<std::string> ModelDownloads::shortProgressLine() const {
    if (!isDownloading() || state_.languageModel) return std::nullopt;
    return "Speech model " + std::to_string(std::lround(state_.progress * 100)) + "%";
}

std::optional<std::string> ModelDownloads::progressLine() const {
    if (!isDownloading() || !state_.model) return std::nullopt;
    const auto& m = *state_.model;
    const std::string what = state_.languageModel ? "the clean-up model " + m.name
                                                  : "the whisper " + m.name + " speech model";
    const int percent = static_cast<int>(std::lround(state_.progress * 100));
    return "Downloading " + what + " (" + m.size + ") \u2014 " + std::to_string(percent) + "%";
}

}  // namespace nelvo
