#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/HUDPlacement.h"
#include "support/HotkeyTrigger.h"
#include "support/PreferenceStore.h"
#include "support/Signal.h"

namespace nelvo {

/// The application's preferences: read once from the store, kept in memory, and written back on
/// every assignment. Main thread only.
class Settings {
  public:
    /// One key per property; the store key is the property's name.
    enum class Key {
        trigger,
        hudPlacement,
        minimumHoldSeconds,
        hasOnboarded,
        useSurroundingContext,
        learnFromEdits,
        appearance,
        fastMode,
        cleanupEnabled,
        locales,
        formattingEnabled,
        voiceIsolation,
        suppressSystemAction,
        preferredInputUID,
        preferredInputName,
        soundEnabled,
        stopBadgeLight,
        downloadModelsAutomatically,
    };
    static std::string_view keyName(Key key);

    /// Loads every preference from `store`.
    explicit Settings(std::shared_ptr<PreferenceStore> store);

    /// The process's instance, installed by the composition root (or a test).
    static Settings& shared();
    static void setShared(std::shared_ptr<Settings> settings);

    HotkeyTrigger trigger() const { return trigger_; }
    HUDPlacement hudPlacement() const { return hudPlacement_; }
    double minimumHoldSeconds() const { return minimumHoldSeconds_; }
    bool hasOnboarded() const { return hasOnboarded_; }
    bool useSurroundingContext() const { return useSurroundingContext_; }
    bool learnFromEdits() const { return learnFromEdits_; }
    const std::string& appearance() const { return appearance_; }
    bool fastMode() const { return fastMode_; }
    bool cleanupEnabled() const { return cleanupEnabled_; }
    const std::vector<std::string>& locales() const { return locales_; }
    bool formattingEnabled() const { return formattingEnabled_; }
    bool voiceIsolation() const { return voiceIsolation_; }
    bool suppressSystemAction() const { return suppressSystemAction_; }
    const std::optional<std::string>& preferredInputUID() const { return preferredInputUID_; }
    const std::optional<std::string>& preferredInputName() const { return preferredInputName_; }
    bool soundEnabled() const { return soundEnabled_; }
    bool stopBadgeLight() const { return stopBadgeLight_; }
    /// Whether preparation fetches the speech model the chosen languages need.
    bool downloadModelsAutomatically() const { return downloadModelsAutomatically_; }

    void setTrigger(HotkeyTrigger value);
    void setHudPlacement(HUDPlacement value);
    void setMinimumHoldSeconds(double value);
    void setHasOnboarded(bool value);
    void setUseSurroundingContext(bool value);
    void setLearnFromEdits(bool value);
    void setAppearance(std::string value);
    void setFastMode(bool value);
    void setCleanupEnabled(bool value);
    void setLocales(std::vector<std::string> value);
    void setFormattingEnabled(bool value);
    void setVoiceIsolation(bool value);
    void setSuppressSystemAction(bool value);
    void setPreferredInputUID(std::optional<std::string> value);
    void setPreferredInputName(std::optional<std::string> value);
    void setSoundEnabled(bool value);
    void setStopBadgeLight(bool value);
    void setDownloadModelsAutomatically(bool value);

    /// Read straight from the store: shows the onboarding's fn notice whatever the system does.
    bool fnNoticePreview() const;
    /// The address models are downloaded under, when the user names a mirror ("modelBaseURL");
    /// the environment's NELVO_MODEL_BASE_URL comes first. Read at start.
    std::optional<std::string> modelBaseURL() const;

    /// Called after a property really changed, with its key.
    Signal<Key> changed;

  private:
    template <class T>
    void assign(Key key, T& field, T value, PreferenceValue encoded);
    void assignOptional(Key key, std::optional<std::string>& field,
                        std::optional<std::string> value);
    bool loadBool(Key key, bool fallback) const;

    std::shared_ptr<PreferenceStore> store_;
    HotkeyTrigger trigger_ = HotkeyTrigger::rightControl;  // fn never reaches most PC systems
    HUDPlacement hudPlacement_ = HUDPlacement::bottomCenter;
    double minimumHoldSeconds_ = 0.25;
    bool hasOnboarded_ = false;
    bool useSurroundingContext_ = true;
    bool learnFromEdits_ = true;
    std::string appearance_ = "system";
    bool fastMode_ = false;
    bool cleanupEnabled_ = true;
    std::vector<std::string> locales_{"en-US", "es-US"};
    bool formattingEnabled_ = true;
    bool voiceIsolation_ = false;
    bool suppressSystemAction_ = false;
    std::optional<std::string> preferredInputUID_;
    std::optional<std::string> preferredInputName_;
    bool soundEnabled_ = true;
    bool stopBadgeLight_ = false;
    bool downloadModelsAutomatically_ = true;
};

}  // namespace nelvo
