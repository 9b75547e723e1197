#include "support/Settings.h"

#include <array>
#include <cstdlib>
#include "support/SharedInstance.h"

namespace nelvo {
namespace {

constexpr std::array<std::string_view, 17> keyNames{"trigger",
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
                                                    "stopBadgeLight"};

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
        if (allStrings) locales_ = std::move(list);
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

bool Settings::fnNoticePreview() const {
    auto v = store_->value("fnNoticePreview");
    return v && v->boolean() && *v->boolean();
}

}  // namespace nelvo
