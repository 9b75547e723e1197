#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "support/Signal.h"

namespace nelvo {

namespace Tokens {
struct Eye {
    /// Which way the figure in the pill looks.
    enum class Glance { left, right };
};
}  // namespace Tokens

namespace Mascot {
enum class Pose { idle, listening, thinking, injected, noField, fault, muted, waiting };
}

/// The pill's model: what a dictation is doing and, after it, what happened. Main thread only.
class HUDState {
  public:
    struct PanelContent;

    /// A failure the user sees.
    struct Fault {
        struct AssetMissing {
            std::string language;
            bool operator==(const AssetMissing&) const = default;
        };
        struct Other {
            std::string message;
            bool operator==(const Other&) const = default;
        };
        struct NoInput {
            bool operator==(const NoInput&) const = default;
        };
        struct HeardNothing {
            bool operator==(const HeardNothing&) const = default;
        };
        using Value = std::variant<AssetMissing, Other, NoInput, HeardNothing>;

        static Fault assetMissing(std::string language) {
            return {AssetMissing{std::move(language)}};
        }
        static Fault other(std::string message) { return {Other{std::move(message)}}; }
        static Fault noInput() { return {NoInput{}}; }
        static Fault heardNothing() { return {HeardNothing{}}; }

        std::string title() const;
        /// The fault's title as the panel's title, no body or hint; none for `heardNothing`.
        std::optional<PanelContent> panel() const;

        Value value;
        bool operator==(const Fault&) const = default;
    };

    /// What the panel's action button does.
    struct PanelAction {
        struct UndoCancel {
            std::string text;
            bool operator==(const UndoCancel&) const = default;
        };
        struct UseDevice {
            std::string uid, name;
            bool operator==(const UseDevice&) const = default;
        };
        struct InstallLanguage {
            std::string language;
            bool operator==(const InstallLanguage&) const = default;
        };
        struct CopyDetails {
            std::string text;
            bool operator==(const CopyDetails&) const = default;
        };
        struct ForgetCorrection {
            std::string heard;
            std::optional<std::string> term;
            bool operator==(const ForgetCorrection&) const = default;
        };
        struct OpenSoundSettings {
            bool operator==(const OpenSoundSettings&) const = default;
        };
        struct ShowInHistory {
            bool operator==(const ShowInHistory&) const = default;
        };
        using Value = std::variant<UndoCancel, UseDevice, InstallLanguage, CopyDetails,
                                   ForgetCorrection, OpenSoundSettings, ShowInHistory>;

        static PanelAction undoCancel(std::string text) { return {UndoCancel{std::move(text)}}; }
        static PanelAction useDevice(std::string uid, std::string name) {
            return {UseDevice{std::move(uid), std::move(name)}};
        }
        static PanelAction installLanguage(std::string language) {
            return {InstallLanguage{std::move(language)}};
        }
        static PanelAction copyDetails(std::string text) { return {CopyDetails{std::move(text)}}; }
        static PanelAction forgetCorrection(std::string heard, std::optional<std::string> term) {
            return {ForgetCorrection{std::move(heard), std::move(term)}};
        }
        static PanelAction openSoundSettings() { return {OpenSoundSettings{}}; }
        static PanelAction showInHistory() { return {ShowInHistory{}}; }

        Value value;
        bool operator==(const PanelAction&) const = default;
    };

    /// The message panel's texts and its one action.
    struct PanelContent {
        std::string title;
        std::optional<std::string> cause;
        std::optional<std::string> body;
        std::optional<std::string> hint;
        std::optional<std::string> actionLabel;
        std::optional<PanelAction> action;
        bool isPrimary = false;
        std::optional<std::string> secondaryLabel;
        std::optional<PanelAction> secondaryAction;
        bool operator==(const PanelContent&) const = default;
    };

    /// What the indicator shows.
    struct Phase {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Listening {
            bool operator==(const Listening&) const = default;
        };
        struct Thinking {
            bool operator==(const Thinking&) const = default;
        };
        struct Injected {
            int words = 0;
            std::optional<std::string> app;
            bool operator==(const Injected&) const = default;
        };
        struct NoField {
            std::string text;
            /// Why it was not typed, when that was a choice; none when no field was there.
            std::optional<std::string> why;
            bool operator==(const NoField&) const = default;
        };
        struct Faulted {
            Fault fault;
            bool operator==(const Faulted&) const = default;
        };
        struct Muted {
            std::string reason;
            bool operator==(const Muted&) const = default;
        };
        struct DeviceOffer {
            std::string name, uid;
            bool operator==(const DeviceOffer&) const = default;
        };
        struct Canceled {
            std::string text;
            bool operator==(const Canceled&) const = default;
        };
        struct Inserted {
            std::string text;
            bool operator==(const Inserted&) const = default;
        };
        struct Learned {
            std::string heard, correct;
            bool termWasNew = false;
            bool operator==(const Learned&) const = default;
        };
        struct Kept {
            std::string word, insteadOf;
            bool operator==(const Kept&) const = default;
        };
        using Value = std::variant<Idle, Listening, Thinking, Injected, NoField, Faulted, Muted,
                                   DeviceOffer, Canceled, Inserted, Learned, Kept>;

        static Phase idle() { return {Idle{}}; }
        static Phase listening() { return {Listening{}}; }
        static Phase thinking() { return {Thinking{}}; }
        static Phase injected(int words, std::optional<std::string> app) {
            return {Injected{words, std::move(app)}};
        }
        static Phase noField(std::string text, std::optional<std::string> why = std::nullopt) {
            return {NoField{std::move(text), std::move(why)}};
        }
        static Phase fault(Fault f) { return {Faulted{std::move(f)}}; }
        static Phase muted(std::string reason) { return {Muted{std::move(reason)}}; }
        static Phase deviceOffer(std::string name, std::string uid) {
            return {DeviceOffer{std::move(name), std::move(uid)}};
        }
        static Phase canceled(std::string text) { return {Canceled{std::move(text)}}; }
        static Phase inserted(std::string text) { return {Inserted{std::move(text)}}; }
        static Phase learned(std::string heard, std::string correct, bool termWasNew) {
            return {Learned{std::move(heard), std::move(correct), termWasNew}};
        }
        static Phase kept(std::string word, std::string insteadOf) {
            return {Kept{std::move(word), std::move(insteadOf)}};
        }

        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }

        std::optional<PanelContent> panel() const;
        Mascot::Pose pose() const;
        std::string voiceOverLabel() const;

        Value value;
        bool operator==(const Phase&) const = default;
    };

    /// The fields the view observes.
    enum class Field { phase, level, glance, partialText, isHandsFree, autoCloseAfter };

    const Phase& phase() const { return phase_; }
    float level() const { return level_; }
    Tokens::Eye::Glance glance() const { return glance_; }
    const std::string& partialText() const { return partialText_; }
    bool isHandsFree() const { return isHandsFree_; }
    std::optional<double> autoCloseAfter() const { return autoCloseAfter_; }

    void setPhase(Phase phase);
    void setLevel(float level);
    void setGlance(Tokens::Eye::Glance glance);
    void setPartialText(std::string text);
    void setIsHandsFree(bool handsFree);
    void setAutoCloseAfter(std::optional<double> seconds);

    std::function<void(const PanelAction&)> onAction;
    std::function<void()> onConfirmHandsFree;
    std::function<void()> onCancelHandsFree;
    std::function<void()> onDismiss;

    /// Called after a field really changed.
    Signal<Field> changed;

  private:
    template <class T>
    void assign(Field field, T& slot, T value);

    Phase phase_ = Phase::idle();
    float level_ = 0;
    Tokens::Eye::Glance glance_ = Tokens::Eye::Glance::left;
    std::string partialText_;
    bool isHandsFree_ = false;
    std::optional<double> autoCloseAfter_;
};

}  // namespace nelvo
