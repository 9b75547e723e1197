#include "support/Settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include "support/SharedInstance.h"

namespace nelvo {
namespace {

constexpr std::array<std::string_view, 18> keyNames{"trigger",
                                                    "hudPlacement",
                                                    "minimumHoldSeconds",
                                                    "hasOnboarded",
                                                    "useSurroundingContext",
                                                    "learnFromEdits",
                                                    "appearance",
                                                    "fastMode",
                                                    "cleanupEnabled",
                                                    "locales",
                                                    "formattingEnabled",
                                                    "voiceIsolation",
                                                    "suppressSystemAction",
                                                    "preferredInputUID",
                                                    "preferredInputName",
                                                    "soundEnabled",
                                                    "stopBadgeLight",
                                                    "downloadModelsAutomatically"};

// "en_us", " EN-us " → "en-US". Empty when the text is no language tag.
std::string normalisedLocale(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::string tag = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::replace(tag.begin(), tag.end(), '_', '-');
    const auto dash = tag.find('-');
    const auto language = tag.substr(0, dash);
    if (language.size() < 2 || language.size() > 3) return {};
    for (char c : tag) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
    }
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    std::string out;
    for (char c : language) out += lower(c);
    if (dash == std::string::npos) return out;
    auto region = tag.substr(dash + 1);
    if (region.empty() || region.find('-') != std::string::npos) return {};
    out += '-';
    for (char c : region) out += region.size() == 2 ? upper(c) : c;
    return out;
}

// The locales as dictation can use them: language tags, at most one per language (recognition
// tells languages apart, not regions), in the order given.
std::vector<std::string> usableLocales(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    std::vector<std::string> languages;
    for (const auto& text : list) {
        auto locale = normalisedLocale(text);
        if (locale.empty()) continue;
        auto language = locale.substr(0, locale.find('-'));
        if (std::find(languages.begin(), languages.end(), language) != languages.end()) continue;
        languages.push_back(language);
        out.push_back(locale);
    }
    return out;
}

PreferenceValue encode(const std::vector<std::string>& list) {
    PreferenceValue::Array array;
    array.reserve(list.size());
    for (const auto& s : list) array.emplace_back(s);
    return array;
}

}  // namespace

std::string_view Settings::keyName(Key key) {
    return keyNames[static_cast<std::size_t>(key)];
}

Settings& Settings::shared() {
    return SharedInstance<Settings>::get();
}

void Settings::setShared(std::shared_ptr<Settings> instance) {
    SharedInstance<Settings>::set(std::move(instance));
}

bool Settings::loadBool(Key key, bool fallback) const {
    auto v = store_->value(keyName(key));
    if (v && v->boolean()) return *v->boolean();
    return fallback;
}

Settings::Settings(std::shared_ptr<PreferenceStore> store) : store_(std::move(store)) {
    if (auto v = store_->value(keyName(Key::trigger)); v && v->string()) {
        trigger_ = hotkeyTriggerFromRaw(*v->string()).value_or(HotkeyTrigger::rightControl);
    }
    if (auto v = store_->value(keyName(Key::hudPlacement)); v && v->string()) {
        hudPlacement_ = hudPlacementFromRaw(*v->string()).value_or(HUDPlacement::bottomCenter);
    }
    {
        auto v = store_->value(keyName(Key::minimumHoldSeconds));
        double stored = v && v->number() ? *v->number() : 0;
        minimumHoldSeconds_ = stored > 0 ? stored : 0.25;
    }
    if (auto v = store_->value(keyName(Key::locales)); v && v->array()) {
        std::vector<std::string> list;
        bool allStrings = true;
        for (const auto& element : *v->array()) {
            if (!element.string()) {
                allStrings = false;
                break;
            }
            list.push_back(*element.string());
        }
        // A hand-edited file may repeat a language, which would give it two transcribers.
        if (allStrings && !usableLocales(list).empty()) locales_ = usableLocales(list);
    }
    useSurroundingContext_ = loadBool(Key::useSurroundingContext, true);
    learnFromEdits_ = loadBool(Key::learnFromEdits, true);
    fastMode_ = loadBool(Key::fastMode, false);
    cleanupEnabled_ = loadBool(Key::cleanupEnabled, true);
    formattingEnabled_ = loadBool(Key::formattingEnabled, true);
    voiceIsolation_ = loadBool(Key::voiceIsolation, false);
    suppressSystemAction_ = loadBool(Key::suppressSystemAction, false);
    soundEnabled_ = loadBool(Key::soundEnabled, true);
    stopBadgeLight_ = loadBool(Key::stopBadgeLight, false);
    downloadModelsAutomatically_ = loadBool(Key::downloadModelsAutomatically, true);
    hasOnboarded_ = loadBool(Key::hasOnboarded, false);
    if (auto v = store_->value(keyName(Key::appearance)); v && v->string()) {
        appearance_ = *v->string();
    }

    // The pinned microphone goes through its setters, which write it straight back.
    std::optional<std::string> uid, name;
    if (auto v = store_->value(keyName(Key::preferredInputUID)); v && v->string())
        uid = *v->string();
    if (auto v = store_->value(keyName(Key::preferredInputName)); v && v->string()) {
        name = *v->string();
    }
    setPreferredInputUID(std::move(uid));
    setPreferredInputName(std::move(name));
}

template <class T>
void Settings::assign(Key key, T& field, T value, PreferenceValue encoded) {
    bool differs = !(field == value);
    field = std::move(value);
    if (differs) changed.emit(key);
    store_->set(keyName(key), std::move(encoded));
}

void Settings::assignOptional(Key key, std::optional<std::string>& field,
                              std::optional<std::string> value) {
    bool differs = field != value;
    field = value;
    if (differs) changed.emit(key);
    if (value) {
        store_->set(keyName(key), *value);
    } else {
        store_->remove(keyName(key));
    }
}

void Settings::setTrigger(HotkeyTrigger value) {
    assign(Key::trigger, trigger_, value, std::string(rawValue(value)));
}
void Settings::setHudPlacement(HUDPlacement value) {
    assign(Key::hudPlacement, hudPlacement_, value, std::string(rawValue(value)));
}
void Settings::setMinimumHoldSeconds(double value) {
    assign(Key::minimumHoldSeconds, minimumHoldSeconds_, value, value);
}
void Settings::setHasOnboarded(bool value) {
    assign(Key::hasOnboarded, hasOnboarded_, value, value);
}
void Settings::setUseSurroundingContext(bool value) {
    assign(Key::useSurroundingContext, useSurroundingContext_, value, value);
}
void Settings::setLearnFromEdits(bool value) {
    assign(Key::learnFromEdits, learnFromEdits_, value, value);
}
void Settings::setAppearance(std::string value) {
    PreferenceValue encoded(value);
    assign(Key::appearance, appearance_, std::move(value), std::move(encoded));
}
void Settings::setFastMode(bool value) {
    assign(Key::fastMode, fastMode_, value, value);
}
void Settings::setCleanupEnabled(bool value) {
    assign(Key::cleanupEnabled, cleanupEnabled_, value, value);
}
void Settings::setLocales(std::vector<std::string> value) {
    if (auto usable = usableLocales(value); !usable.empty()) value = std::move(usable);
    PreferenceValue encoded = encode(value);
    assign(Key::locales, locales_, std::move(value), std::move(encoded));
}
void Settings::setFormattingEnabled(bool value) {
    assign(Key::formattingEnabled, formattingEnabled_, value, value);
}
void Settings::setVoiceIsolation(bool value) {
    assign(Key::voiceIsolation, voiceIsolation_, value, value);
}
void Settings::setSuppressSystemAction(bool value) {
    assign(Key::suppressSystemAction, suppressSystemAction_, value, value);
}
void Settings::setPreferredInputUID(std::optional<std::string> value) {
    assignOptional(Key::preferredInputUID, preferredInputUID_, std::move(value));
}
void Settings::setPreferredInputName(std::optional<std::string> value) {
    assignOptional(Key::preferredInputName, preferredInputName_, std::move(value));
}
void Settings::setSoundEnabled(bool value) {
    assign(Key::soundEnabled, soundEnabled_, value, value);
}
void Settings::setStopBadgeLight(bool value) {
    assign(Key::stopBadgeLight, stopBadgeLight_, value, value);
}

void Settings::setDownloadModelsAutomatically(bool value) {
    assign(Key::downloadModelsAutomatically, downloadModelsAutomatically_, value, value);
}

std::optional<std::string> Settings::modelBaseURL() const {
    if (const char* env = std::getenv("NELVO_MODEL_BASE_URL"); env && *env) return env;
    auto v = store_->value("modelBaseURL");
    if (v && v->string() && !v->string()->empty()) return *v->string();
    return std::nullopt;
}

bool Settings::fnNoticePreview() const {
    auto v = store_->value("fnNoticePreview");
    return v && v->boolean() && *v->boolean();
}

}  // namespace nelvo
