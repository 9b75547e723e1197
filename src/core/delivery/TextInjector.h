#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"

namespace nelvo {

/// Synthesised keyboard input.
class KeySynthesizer {
  public:
    virtual ~KeySynthesizer() = default;
    /// One key press and release that types these UTF-16 units; false when it cannot be posted.
    virtual bool typeChunk(const std::u16string& units) = 0;
    /// Whether every one of these characters can be typed. A keyboard that types only what the
    /// layout has answers false for a text with others, which is then pasted whole instead of
    /// being typed in part.
    virtual bool canType(const std::u16string& /*units*/) { return true; }
    /// The paste shortcut: Control-V, Control-Shift-V or Shift-Insert.
    virtual bool pasteShortcut(PasteKeys keys) = 0;
    /// The pause between typed chunks.
    virtual void pause(Duration duration) = 0;
    /// Whether another client holds the whole keyboard now (an open menu, a window switcher, a
    /// screenshot tool): keys typed now would go to it, not to the focused field. Answers from
    /// what is already known, without waiting.
    virtual bool keyboardHeldElsewhere() { return false; }
};

/// The clipboard with all of its content: every target (type) and its data. X has two: the
/// clipboard proper, and the primary selection that xterm pastes from.
class ClipboardContents {
  public:
    struct Item {
        std::vector<std::pair<std::string, std::string>> types;  // (type, data)
        bool operator==(const Item&) const = default;
    };
    enum class Selection { clipboard, primary };
    virtual ~ClipboardContents() = default;
    /// What the selection holds now; none when it cannot be read. Never waits on another
    /// application from the main thread.
    virtual Task<std::optional<std::vector<Item>>> items(Selection which) = 0;
    virtual void setText(const std::string& text, Selection which) = 0;
    virtual void write(const std::vector<Item>& items, Selection which) = 0;
    /// Whether the selection still holds what Nelvo last put there (no other application has
    /// taken it over since).
    virtual bool holdsOwnContent(Selection which) = 0;
    /// How many times Nelvo has put something on the selection through this clipboard: pastes
    /// and what they put back, and every copy (the menu's, the pill's, a text left on the
    /// clipboard when no field took it). Only ever grows.
    virtual std::uint64_t ownWrites(Selection which) const = 0;
    /// `requested` runs on the main thread each time the application pasted into asks for the
    /// data of a selection Nelvo holds: the moment a paste has taken the text.
    virtual void onDataRequested(std::function<void(Selection)> requested) = 0;
};

/// Puts text into the focused field of any application: refuses password fields, adds a leading
/// space where the text needs one, and types short text or pastes long text, each falling back to
/// the other. While another client holds the keyboard nothing is typed or pasted: the delivery
/// waits a moment for it to let go, and then leaves the text on the clipboard. Main thread.
///
/// A paste puts the previous clipboard back only once the target has taken the pasted text (a
/// short while after its last request for it), or after `kUntaken` when no request comes: a
/// target that is slow to ask must not receive the old content instead. A copy of Nelvo's own made
/// in between (the menu's "Copy Last Dictation", the pill's details) is newer than both: the
/// previous content then stays away.
class TextInjector final : public TextDelivery {
  public:
    TextInjector(MainLoop& loop, FocusReading& focus, KeySynthesizer& keys,
                 ClipboardContents& clipboard);

    Task<DeliveryOutcome> inject(std::string text, bool atomic, bool keepOnClipboard) override;

    std::string spaced(const std::string& text, const FocusSnapshot& focus) const;
    Task<bool> pasteViaClipboard(std::string text, bool restorePrevious,
                                 PasteKeys keys = PasteKeys::controlV);
    bool typeUnicode(const std::string& text);

    /// How long after the target's last request the previous content comes back. A browser reads
    /// the text more than once for one paste, milliseconds apart on an idle machine and hundreds
    /// under load, and drops the whole paste when the clipboard changed between two reads.
    static constexpr Duration kAfterTaken = std::chrono::milliseconds(500);
    /// How long a restore waits for a target that never asks for the text.
    static constexpr Duration kUntaken = std::chrono::seconds(2);
    /// How long a delivery waits for another client's hold on the keyboard to end, and how often
    /// it looks.
    static constexpr Duration kHeldKeyboardWait = std::chrono::seconds(2);
    static constexpr Duration kHeldKeyboardPoll = std::chrono::milliseconds(50);
    /// Where typing cuts a text of UTF-16 units: the end index of each chunk.
    static std::vector<std::size_t> chunkEnds(const std::u16string& units);

  private:
    /// Waits, without holding the main thread, until no other client holds the keyboard or
    /// `kHeldKeyboardWait` has passed; whether the keyboard is free.
    Task<bool> keyboardFree();
    void remember(const std::string& text, const FocusSnapshot& focus);
    void restoreNow();
    /// A restore is waiting, and nothing of Nelvo's own has been put on its selection since.
    bool pendingIsCurrent() const;

    /// What a paste took off a selection, waiting to be put back.
    struct PendingRestore {
        std::vector<ClipboardContents::Item> items;
        ClipboardContents::Selection which = ClipboardContents::Selection::clipboard;
        std::uint64_t pasted = 0;  // the selection's count of own writes with the pasted text on it
        TimerHandle timer;
    };

    MainLoop& loop_;
    FocusReading& focus_;
    KeySynthesizer& keys_;
    ClipboardContents& clipboard_;
    std::optional<WallTime> lastInjectedAt_;
    std::optional<std::string> lastTail_;
    std::optional<std::string> lastBundle_;
    std::optional<PendingRestore> pending_;
    Lifetime lifetime_;
};

}  // namespace nelvo
