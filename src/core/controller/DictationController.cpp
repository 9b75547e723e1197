#include "core/controller/DictationController.h"

#include <cstdio>
#include <limits>

#include "core/fieldwatch/FieldWatch.h"
#include "data/Database.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "support/Text.h"
#include "transcription/TextPolish.h"
#include "transcription/Vocabulary.h"

namespace nelvo {
namespace {

// A number with a fixed count of decimals ("%.0f", "%.2f").
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

double secondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string characters(const std::string& text) {
    return std::to_string(Text::length(text));
}

}  // namespace

DictationController::DictationController(Components c)
    : loop_(c.loop),
      settings_(c.settings),
      hotkeys_(c.hotkeys),
      microphone_(c.microphone),
      transcriber_(c.transcriber),
      devices_(c.devices),
      pill_(c.pill),
      caret_(c.caret),
      cues_(c.cues),
      delivery_(c.delivery),
      focus_(c.focus),
      pasteboard_(c.pasteboard),
      workspace_(c.workspace),
      access_(c.access),
      polish_(c.polish),
      vocabulary_(c.vocabulary),
      store_(c.store),
      fieldWatch_(c.fieldWatch) {}

// MARK: Observable state

void DictationController::setReady(bool ready) {
    if (isReady_ == ready) return;
    isReady_ = ready;
    changed.emit(Property::isReady);
}

void DictationController::setLastError(std::optional<std::string> error) {
    if (lastError_ == error) return;
    lastError_ = std::move(error);
    changed.emit(Property::lastError);
}

void DictationController::setLastDictation(std::string text) {
    if (lastDictation_ == text) return;
    lastDictation_ = std::move(text);
    changed.emit(Property::lastDictation);
}

MenuBarGlyph::State DictationController::glyphState() const {
    const auto& phase = hud_.phase();
    if (phase.is<HUDState::Phase::Faulted>()) return MenuBarGlyph::State::fault;
    if (phase.is<HUDState::Phase::Muted>()) return MenuBarGlyph::State::muted;
    if (phase.is<HUDState::Phase::Listening>() || phase.is<HUDState::Phase::Thinking>()) {
        return MenuBarGlyph::State::working;
    }
    return isReady_ ? MenuBarGlyph::State::ready : MenuBarGlyph::State::fault;
}

Duration DictationController::tapWindow() {
    return std::min(workspace_.doubleClickInterval(),
                    std::chrono::duration_cast<Duration>(seconds(0.5)));
}

// MARK: Preparation

void DictationController::failPrepare(const std::string& description) {
    setLastError(description);
    Log::error("controller: prepare failed — " + description);
}

Task<> DictationController::prepare() {
    if (auto error = co_await transcriber_.prepare(settings_.locales())) {
        failPrepare(error->description);
        co_return;
    }
    auto format = transcriber_.audioFormat();
    if (!format) {
        failPrepare(transcriber_.noCompatibleAudioFormatDescription());
        co_return;
    }
    auto microphoneState = access_.state();
    const char* state = "unknown";
    switch (microphoneState) {
        case MicrophoneAccess::State::notDetermined:
            state = "not determined (no prompt answered yet)";
            break;
        case MicrophoneAccess::State::restricted:
            state = "restricted by policy";
            break;
        case MicrophoneAccess::State::denied:
            state = "denied — must be enabled in System Settings";
            break;
        case MicrophoneAccess::State::authorized:
            state = "authorized";
            break;
        case MicrophoneAccess::State::unknown:
            break;
    }
    Log::info(std::string("controller: microphone ") + state);
    access_.logMicrophoneMode();
    if (settings_.cleanupEnabled()) polish_.prewarm();
    cues_.prepare();

    if (auto error = microphone_.prepare(*format, settings_.voiceIsolation(),
                                         settings_.preferredInputUID())) {
        failPrepare(error->description);
        awaitMicrophone(*format);
        co_return;
    }
    finishPreparation(microphoneState);
}

void DictationController::awaitMicrophone(const AudioFormat& format) {
    // A headset plugged in, a laptop docked: the first microphone that appears finishes the
    // preparation, without a restart.
    auto retry = guarded(lifetime_.watch(), [this, format] {
        if (prepared_) return;
        if (microphone_.prepare(format, settings_.voiceIsolation(),
                                settings_.preferredInputUID())) {
            return;
        }
        Log::info("audio: a microphone appeared — finishing the preparation");
        finishPreparation(access_.state());
    });
    devices_.setCallbacks([retry](const InputDevice&) { retry(); },
                          [](const std::vector<std::string>&) {}, retry);
    devices_.start();
}

void DictationController::finishPreparation(MicrophoneAccess::State microphoneState) {
    std::string names;
    for (const auto& name : microphone_.inputNames()) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    Log::info("audio: inputs — " + names);

    auto weak = lifetime_.watch();
    hud_.onConfirmHandsFree = guarded(weak, [this] {
        if (isHandsFree_) finishHandsFree("check");
    });
    hud_.onCancelHandsFree = guarded(weak, [this] {
        if (!isHandsFree_) return;
        wasCanceled_ = true;
        Log::info("controller: canceled by ✕");
        finishHandsFree("cancel button");
    });
    devices_.setCallbacks(
        guarded(weak, [this](const InputDevice& d) { offerDevice(d); }),
        guarded(weak, [this](const std::vector<std::string>& gone) { devicesDeparted(gone); }),
        guarded(weak, [this] { defaultInputChanged(); }));
    devices_.start();
    hotkeys_.setCallbacks(guarded(weak, [this] { pressed(); }),
                          guarded(weak, [this] { released(); }),
                          guarded(weak, [this] { escaped(); }));
    hotkeys_.start();
    prepared_ = true;

    settleReadiness(microphoneState == MicrophoneAccess::State::authorized);
    Log::info(std::string("controller: ready=") + (isReady_ ? "true" : "false"));
}

void DictationController::settleReadiness(bool microphoneAuthorized) {
    setReady(hotkeys_.isArmed() && microphoneAuthorized);
    if (!hotkeys_.isArmed()) {
        setLastError("Accessibility permission required.");
    } else if (microphoneAuthorized) {
        setLastError(std::nullopt);
    } else {
        setLastError("Microphone access required — open Diagnostics to grant it.");
    }
}

void DictationController::rearmHotkey() {
    // Until a preparation got through, the key has nothing to start: it stays unarmed, and the
    // preparation's error stands.
    if (!prepared_) return;
    hotkeys_.stop();
    hotkeys_.start();
    settleReadiness(access_.state() == MicrophoneAccess::State::authorized);
}

// MARK: Gestures

void DictationController::pressed() {
    if (!isHandsFree_) {
        if (pendingTap_) {
            promoteToHandsFree();
        } else {
            begin();
        }
        return;
    }
    ignoreNextRelease_ = true;
    if (latchedAt_ && loop_.wallNow() - *latchedAt_ < tapWindow()) {
        Log::info("gesture: extra tap ignored — still inside the latch window");
        return;
    }
    finishHandsFree("tap");
}

void DictationController::released() {
    if (ignoreNextRelease_) {
        ignoreNextRelease_ = false;
        return;
    }
    if (!isHandsFree_) end();
}

void DictationController::begin() {
    if (session_.isRunning()) {
        double elapsed = startedAt_ ? secondsBetween(*startedAt_, loop_.wallNow())
                                    : std::numeric_limits<double>::infinity();
        if (elapsed <= 30) {
            Log::info("controller: press ignored — previous dictation still running");
            return;
        }
        Log::error("controller: abandoning a dictation stuck for " + fixed(elapsed, 0) + "s");
        session_.cancel();
        session_ = {};
        microphone_.endStream();
        hud_.setPhase(HUDState::Phase::idle());
        pill_.orderOut();
    }
    if (!isReady_) {
        Log::error("controller: press ignored — not ready (" + lastError_.value_or("unknown") +
                   ")");
        return;
    }
    Log::info("controller: ▶︎ press");
    // The microphone first: every word said from the press on is heard, whatever the rest of
    // the press costs.
    auto stream = microphone_.beginStream();
    if (auto* error = std::get_if<UserError>(&stream)) {
        Log::error("controller: microphone would not open — " + error->description);
        pressedAt_.reset();
        startedAt_.reset();
        hasReleased_ = false;
        hud_.setPhase(HUDState::Phase::fault(HUDState::Fault::other(error->description)));
        showPill();
        hideHUD(4);
        return;
    }
    cues_.started();
    hasReleased_ = false;
    startedAt_ = loop_.wallNow();
    pressedAt_ = startedAt_;
    fieldWatch_.cancel();

    hud_.setPhase(HUDState::Phase::listening());
    hud_.setPartialText("");
    prefilled_.clear();
    // The caret is looked up once per dictation, without waiting for the focused application:
    // the pill looks towards it once the answer is in.
    hud_.setGlance(Tokens::Eye::Glance::left);
    caret_.lookUp(guarded(lifetime_.watch(), [this] {
        auto caret = caret_.caret();
        auto middle = caret_.mainScreenMidX();
        hud_.setGlance(caret && middle && caret->x >= *middle ? Tokens::Eye::Glance::right
                                                              : Tokens::Eye::Glance::left);
        if (pill_.exists()) pill_.layoutChanged();
    }));
    showPill();
    startLevelUpdates();
    session_ = spawn(loop_, run(std::get<std::shared_ptr<AudioStream>>(stream), ++generation_),
                     lifetime_.watch());
}

void DictationController::end() {
    if (!pressedAt_) {
        Log::info("controller: release with no active press");
        return;
    }
    if (hasReleased_) return;
    hasReleased_ = true;
    double held = secondsBetween(*pressedAt_, loop_.wallNow());
    Log::info("controller: ■ release after " + fixed(held, 2) + "s");
    if (settings_.minimumHoldSeconds() > held) {
        scheduleTapCancel();
        return;
    }
    cues_.stopped();
    releasedAt_ = loop_.wallNow();
    hud_.setPhase(HUDState::Phase::thinking());
    stopLevelUpdates();
    if (microphone_.endStream() == 0) {
        Log::error("controller: the microphone delivered no audio — " +
                   microphone_.currentDeviceDescription());
        cancel();
        hud_.setPhase(HUDState::Phase::fault(
            HUDState::Fault::other("The microphone didn't pick anything up.")));
        showPill();
        hideHUD(5);
    }
}

void DictationController::scheduleTapCancel() {
    auto window = tapWindow();
    Log::info("gesture: tap — holding " + fixed(toSeconds(window) * 1000, 0) + "ms for a second");
    pendingTap_ = spawn(loop_, tapCancel(window), lifetime_.watch());
}

Task<> DictationController::tapCancel(Duration window) {
    co_await sleepFor(window);
    pendingTap_ = {};
    Log::info("gesture: single tap — canceled");
    cancel();
}

void DictationController::promoteToHandsFree() {
    pendingTap_.cancel();
    pendingTap_ = {};
    isHandsFree_ = true;
    hud_.setIsHandsFree(true);
    pill_.layoutChanged();
    latchedAt_ = loop_.wallNow();
    hasReleased_ = false;
    Log::info("hands-free: latched");
}

void DictationController::finishHandsFree(const std::string& reason) {
    if (!isHandsFree_) return;
    isHandsFree_ = false;
    hud_.setIsHandsFree(false);
    pill_.layoutChanged();
    latchedAt_.reset();
    pendingTap_.cancel();
    pendingTap_ = {};
    Log::info("hands-free: stopped (" + reason + ")");
    end();
}

void DictationController::toggle() {
    if (isHandsFree_) {
        finishHandsFree("toggle");
        return;
    }
    const bool held = pressedAt_ && !hasReleased_ && session_.isRunning();
    if (held) {
        // The key is being held: the toggle lets go of it.
        Log::info("gesture: toggle ends the held dictation");
        end();
        return;
    }
    begin();
    if (pressedAt_ && !hasReleased_ && session_.isRunning()) {
        promoteToHandsFree();
        // A toggle has no second tap to wait out: the next one ends the dictation at once.
        latchedAt_.reset();
    }
}

void DictationController::escaped() {
    if (!isHandsFree_ && !session_.isRunning()) return;
    wasCanceled_ = true;
    Log::info("controller: canceled by escape");
    if (isHandsFree_) {
        finishHandsFree("escape");
    } else {
        end();
    }
}

void DictationController::cancel() {
    stopLevelUpdates();
    microphone_.endStream();
    session_.cancel();
    session_ = {};
    pressedAt_.reset();
    pendingTap_.cancel();
    pendingTap_ = {};
    isHandsFree_ = false;
    hud_.setIsHandsFree(false);
    latchedAt_.reset();
    wasCanceled_ = false;
    hud_.setPhase(HUDState::Phase::idle());
    pill_.orderOut();
}

// MARK: The pill

void DictationController::startLevelUpdates() {
    levelTimer_.cancel();
    scheduleLevelTick();
}

void DictationController::scheduleLevelTick() {
    levelTimer_ = loop_.postAfter(seconds(1.0 / 60), guarded(lifetime_.watch(), [this] {
                                      hud_.setLevel(microphone_.level());
                                      scheduleLevelTick();
                                  }));
}

void DictationController::stopLevelUpdates() {
    levelTimer_.cancel();
    hud_.setLevel(0);
}

void DictationController::showPill() {
    if (!pill_.exists()) pill_.build();
    pill_.resizeToFit();
    pill_.orderFront();
    pill_.layoutChanged();
}

void DictationController::hideHUD(double after) {
    hud_.setAutoCloseAfter(hud_.phase().panel() ? std::optional<double>(after) : std::nullopt);
    pill_.layoutChanged();
    spawn(loop_, hideLater(after), lifetime_.watch());
}

Task<> DictationController::hideLater(double after) {
    co_await sleepFor(seconds(after));
    if (session_.isRunning()) co_return;
    hud_.setPhase(HUDState::Phase::idle());
    pill_.orderOut();
}

// MARK: The dictation task

Task<> DictationController::run(std::shared_ptr<AudioStream> stream, std::uint64_t generation) {
    bool canceled = false;
    std::optional<std::string> failure;
    try {
        failure = co_await transcribeAndDeliver(stream);
    } catch (const TaskCancelled&) {
        canceled = true;
    }
    if (canceled) {
        Log::info("controller: dictation canceled");
    } else if (failure) {
        Log::error("controller: transcription failed — " + *failure);
        hud_.setPhase(HUDState::Phase::fault(HUDState::Fault::other(*failure)));
        hideHUD(6);
    }
    // Only the recording this task belongs to is reset; a newer one keeps its state. The cancel
    // mark goes with the dictation it was set for.
    if (generation != generation_) co_return;
    session_ = {};
    startedAt_.reset();
    pressedAt_.reset();
    releasedAt_.reset();
    isHandsFree_ = false;
    hud_.setIsHandsFree(false);
    latchedAt_.reset();
    wasCanceled_ = false;
}

Task<std::optional<std::string>> DictationController::transcribeAndDeliver(
    std::shared_ptr<AudioStream> stream) {
    WallTime start = startedAt_.value_or(loop_.wallNow());
    auto recognized = co_await recognize(std::move(stream), vocabulary_.terms());
    if (auto* error = std::get_if<UserError>(&recognized)) co_return error->description;
    const auto& result = std::get<SpeechResult>(recognized);
    // Stage timings for the latency benchmark (debug lines, off unless asked for).
    auto stage = [this, last = releasedAt_.value_or(loop_.wallNow())](const char* name) mutable {
        const WallTime now = loop_.wallNow();
        Log::debug(std::string("timing: ") + name + " " + fixed(secondsBetween(last, now), 3) +
                   "s");
        last = now;
    };
    stage("recognition");

    std::string raw = vocabulary_.applyCorrections(result.text);
    stage("corrections");
    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    std::string text = raw;
    if (settings_.cleanupEnabled()) text = co_await polish_.polish(raw, result.locale, seconds(4));
    stage("clean-up");
    if (text.empty()) {
        Log::info("controller: empty transcript — nothing to inject");
        hud_.setPhase(HUDState::Phase::fault(HUDState::Fault::heardNothing()));
        hideHUD(1.6);
        co_return std::nullopt;
    }
    co_await deliver(text, raw, result.locale, start, releasedAt_.value_or(loop_.wallNow()));
    co_return std::nullopt;
}

Task<std::variant<SpeechResult, UserError>> DictationController::recognize(
    std::shared_ptr<AudioStream> stream, std::vector<std::string> terms) {
    // Recognition races the stall watchdog; whichever settles first wins and the other is
    // canceled when this returns.
    using Outcome = std::variant<SpeechResult, UserError>;
    Latch<Outcome> first;
    auto weak = lifetime_.watch();
    auto onUpdate = [this, weak](const SpeechTranscript& update) {
        loop_.post(guarded(weak, [this, update] {
            hud_.setPartialText(update.text);
            // The clean-up starts on the settled start of the transcript while the user speaks.
            if (!update.isFinal && update.settled != prefilled_ && settings_.cleanupEnabled()) {
                prefilled_ = update.settled;
                polish_.prefill(vocabulary_.applyCorrections(update.settled), update.locale);
            }
        }));
    };
    auto recognition = [](Transcriber& transcriber, std::shared_ptr<AudioStream> audio,
                          std::vector<std::string> vocabulary, auto update,
                          Latch<Outcome> latch) -> Task<> {
        auto outcome = co_await transcriber.transcribe(std::move(audio), std::move(vocabulary),
                                                       std::move(update));
        latch.settle(std::move(outcome));
    };
    ScopedTask recognizing(
        spawn(loop_, recognition(transcriber_, stream, std::move(terms), onUpdate, first), weak));
    ScopedTask watching(spawn(loop_, watchdog(first), weak));
    auto outcome = co_await first;
    co_return outcome;
}

Task<> DictationController::watchdog(Latch<std::variant<SpeechResult, UserError>> first) {
    while (!releasedAt_) co_await sleepFor(seconds(0.2));
    co_await sleepFor(seconds(20));
    Log::error("controller: transcription stalled — ending the audio so the analyzer can unwind");
    microphone_.endStream();
    first.settle(UserError{transcriptionStalled});
}

Task<> DictationController::deliver(std::string text, std::string raw, std::string locale,
                                    WallTime started, WallTime releasedAt) {
    setLastDictation(text);
    auto record = [&](std::string method) {
        Dictation d;
        d.createdAt = started;
        d.rawText = raw;
        if (text != raw) d.cleanedText = text;
        d.appBundleID = workspace_.frontmostApplication().bundleID;
        d.localeIdentifier = locale;
        d.durationSeconds = secondsBetween(started, releasedAt);
        d.wordCount = static_cast<std::int64_t>(Text::splitOnWhitespace(text).size());
        d.injectionMethod = std::move(method);
        d.latencySeconds = secondsBetween(releasedAt, loop_.wallNow());
        return store_.save(d);
    };

    if (wasCanceled_) {
        wasCanceled_ = false;
        record("cancelled");
        Log::info("controller: canceled — " + characters(text) + " chars held for undo");
        hud_.setPhase(HUDState::Phase::canceled(text));
        showPill();
        hideHUD(14);
        co_return;
    }

    const WallTime injecting = loop_.wallNow();
    auto outcome = co_await delivery_.inject(text, false, false);
    Log::debug("timing: delivery " + fixed(secondsBetween(injecting, loop_.wallNow()), 3) + "s");
    std::string method;
    switch (outcome.kind) {
        case DeliveryOutcome::Kind::delivered:
            method = outcome.method;
            hud_.setPhase(
                HUDState::Phase::injected(static_cast<int>(Text::splitOnWhitespace(text).size()),
                                          workspace_.frontmostApplication().name));
            break;
        case DeliveryOutcome::Kind::refused:
            method = "blocked";
            hud_.setPhase(HUDState::Phase::muted(outcome.reason));
            break;
        case DeliveryOutcome::Kind::notDelivered:
            method = "clipboard-only";
            hud_.setPhase(HUDState::Phase::noField(
                text, outcome.reason.empty() ? std::nullopt : std::optional(outcome.reason)));
            pasteboard_.setText(text);
            break;
    }
    auto rowID = record(method);
    Log::info("controller: delivered via " + method + ", " + characters(text) + " chars");

    switch (outcome.kind) {
        case DeliveryOutcome::Kind::notDelivered:
            hideHUD(6);
            break;
        case DeliveryOutcome::Kind::refused:
            hideHUD(1.1);
            break;
        case DeliveryOutcome::Kind::delivered:
            if (rowID) {
                if (settings_.learnFromEdits()) {
                    fieldWatch_.begin(
                        *rowID, text,
                        guarded(lifetime_.watch(), [this](const FieldWatch::Outcome& o) {
                            if (session_.isRunning()) return;
                            if (o.kind == FieldWatch::Outcome::Kind::learned) {
                                hud_.setPhase(
                                    HUDState::Phase::learned(o.heard, o.correct, o.termWasNew));
                            } else {
                                hud_.setPhase(HUDState::Phase::kept(o.word, o.insteadOf));
                            }
                            showPill();
                            hideHUD(8);
                        }));
                } else if (settings_.useSurroundingContext()) {
                    spawn(loop_, landedText(*rowID), lifetime_.watch());
                }
            }
            hideHUD(1.1);
            break;
    }
}

Task<> DictationController::landedText(std::int64_t rowID) {
    co_await sleepFor(seconds(0.45));
    auto snapshot = co_await focus_.current();
    if (!snapshot.isSecure && snapshot.surroundingText) {
        store_.recordLanded(rowID, *snapshot.surroundingText);
    }
}

// MARK: Pill actions

void DictationController::undoCancel(std::string text) {
    hud_.setPhase(HUDState::Phase::idle());
    pill_.orderOut();
    spawn(loop_, insertAfterCancel(std::move(text)), lifetime_.watch());
}

Task<> DictationController::insertAfterCancel(std::string text) {
    co_await sleepFor(seconds(0.12));
    auto app = workspace_.frontmostApplication();
    Log::info("controller: insert — placing " + characters(text) + " chars into " +
              app.name.value_or("nothing") + " (" + app.bundleID.value_or("—") + ")");
    auto outcome = co_await delivery_.inject(text, true, true);
    if (outcome.kind == DeliveryOutcome::Kind::refused) {
        hud_.setPhase(HUDState::Phase::muted(outcome.reason));
        Log::info("controller: insert blocked");
    } else {
        pasteboard_.setText(text);
        Log::info("controller: insert attempted, " + characters(text) + " chars on the clipboard");
        hud_.setPhase(HUDState::Phase::inserted(text));
    }
    showPill();
    hideHUD(hud_.phase().panel() ? 7 : 2.4);
}

void DictationController::handle(const HUDState::PanelAction& action) {
    using A = HUDState::PanelAction;
    std::visit(
        [this](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::UndoCancel>) {
                undoCancel(a.text);
            } else if constexpr (std::is_same_v<T, A::UseDevice>) {
                adoptDevice(a.uid, a.name);
            } else if constexpr (std::is_same_v<T, A::InstallLanguage>) {
                Log::info("panel: install requested for " + a.language);
                if (onShowWindow) onShowWindow();
            } else if constexpr (std::is_same_v<T, A::CopyDetails>) {
                pasteboard_.setText(a.text);
                Log::info("panel: details copied");
            } else if constexpr (std::is_same_v<T, A::ForgetCorrection>) {
                vocabulary_.removeCorrection(a.heard);
                if (a.term) {
                    auto lower = Text::lowercased(*a.term);
                    std::erase_if(vocabulary_.editableTerms(), [&](const std::string& t) {
                        return Text::lowercased(t) == lower;
                    });
                    vocabulary_.reindex();
                    vocabulary_.save();
                }
                Log::info("field watch: lesson undone");
                if (hud_.onDismiss) {
                    hud_.onDismiss();
                } else {
                    hud_.setPhase(HUDState::Phase::idle());
                }
            } else if constexpr (std::is_same_v<T, A::OpenSoundSettings>) {
                workspace_.openSoundSettings();
            } else if constexpr (std::is_same_v<T, A::ShowInHistory>) {
                // The window first: a window not built yet has no pane to switch.
                if (onShowWindow) onShowWindow();
                NotificationCenter::shared().post(Notifications::nelvoShowPane, "history");
            }
        },
        action.value);
}

// MARK: Microphone policy

void DictationController::offerDevice(const InputDevice& device) {
    // The first microphone after the last one left: ready again.
    if (prepared_ && !isReady_ && lastError_ == noMicrophone()) {
        settleReadiness(access_.state() == MicrophoneAccess::State::authorized);
        Log::info(std::string("controller: ready=") + (isReady_ ? "true" : "false"));
    }
    if (session_.isRunning() || isHandsFree_) {
        Log::info("audio: " + device.name + " offer skipped — dictating");
        return;
    }
    if (!hud_.phase().is<HUDState::Phase::Idle>()) return;
    if (settings_.preferredInputUID() == device.uid) {
        Log::info("audio: " + device.name + " is back — returning to it");
        microphone_.selectInputForcingReconfigure(device.uid);
        return;
    }
    Log::info("audio: offering " + device.name);
    hud_.setPhase(HUDState::Phase::deviceOffer(device.name, device.uid));
    showPill();
    hideHUD(8);
}

void DictationController::devicesDeparted(const std::vector<std::string>& uids) {
    const auto& pinned = settings_.preferredInputUID();
    if (pinned && std::find(uids.begin(), uids.end(), *pinned) != uids.end()) {
        Log::info(
            "audio: the pinned microphone was unplugged — falling back to the system default "
            "until it returns");
    }
    microphone_.reconcileDevice();
    // The last microphone gone: the menu and the icon say so now, not at the next press.
    if (prepared_ && isReady_ && microphone_.inputNames().empty()) {
        setReady(false);
        setLastError(noMicrophone());
        Log::info("audio: no microphone left \u2014 controller: ready=false");
    }
}

void DictationController::defaultInputChanged() {
    if (!settings_.preferredInputUID() && !session_.isRunning()) microphone_.followSystemDefault();
}

void DictationController::adoptDevice(std::string uid, std::string name) {
    settings_.setPreferredInputUID(uid);
    settings_.setPreferredInputName(name);
    if (session_.isRunning()) {
        Log::info("controller: microphone change deferred — a dictation is running");
    } else {
        microphone_.selectInput(uid);
    }
    Log::info("audio: switched to " + name + " by request");
}

}  // namespace nelvo
