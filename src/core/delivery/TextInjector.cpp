#include "core/delivery/TextInjector.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "support/Log.h"
#include "support/Text.h"

namespace nelvo {
namespace {

std::u16string utf16(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    return std::u16string(u.getBuffer(), std::size_t(u.length()));
}

bool isWhitespace(const std::string& character) {
    auto u = icu::UnicodeString::fromUTF8(character);
    return !u.isEmpty() && u_isUWhiteSpace(u.char32At(0));
}

}  // namespace

TextInjector::TextInjector(MainLoop& loop, FocusReading& focus, KeySynthesizer& keys,
                           ClipboardContents& clipboard)
    : loop_(loop), focus_(focus), keys_(keys), clipboard_(clipboard) {
    clipboard_.onDataRequested(
        guarded(lifetime_.watch(), [this](ClipboardContents::Selection which) {
            // The target is taking the text: the previous content follows once it is done.
            if (pending_ && pending_->which == which) {
                pending_->timer = loop_.postAfter(kAfterTaken, [this] { restoreNow(); });
            }
        }));
}

std::string TextInjector::spaced(const std::string& text, const FocusSnapshot& focus) const {
    if (text.empty()) return text;
    auto first = Text::characters(text).front();
    static const std::string closing[] = {".", ",", "!", "?", ";",     ":",
                                          ")", "]", "}", "%", "\u2019"};
    if (isWhitespace(first) ||
        std::find(std::begin(closing), std::end(closing), first) != std::end(closing)) {
        return text;
    }
    std::string before;
    switch (focus.preceding.kind) {
        case FocusSnapshot::Preceding::Kind::fieldStart:
            return text;
        case FocusSnapshot::Preceding::Kind::character:
            before = focus.preceding.character;
            break;
        case FocusSnapshot::Preceding::Kind::unknown:
            if (!lastInjectedAt_ ||
                loop_.wallNow() - *lastInjectedAt_ >= std::chrono::seconds(300) ||
                lastBundle_ != focus.bundleID || !lastTail_) {
                return text;
            }
            before = *lastTail_;
            break;
    }
    static const std::string opening[] = {"(", "[", "{", "\u201C", "\u2018"};
    if (isWhitespace(before) ||
        std::find(std::begin(opening), std::end(opening), before) != std::end(opening)) {
        return text;
    }
    return " " + text;
}

std::vector<std::size_t> TextInjector::chunkEnds(const std::u16string& units) {
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    while (start < units.size()) {
        std::size_t end = std::min(start + 16, units.size());
        if (start + 16 < units.size()) {
            for (std::size_t i = end; i-- > start;) {
                if (units[i] == u' ') {
                    if (i > start) end = i + 1;
                    break;
                }
            }
            // Never between the two halves of a surrogate pair (an emoji, say).
            if (end < units.size() && end - start > 1 && U16_IS_LEAD(units[end - 1])) --end;
        }
        ends.push_back(end);
        start = end;
    }
    return ends;
}

bool TextInjector::typeUnicode(const std::string& text) {
    auto units = utf16(text);
    if (units.empty()) return true;
    if (!keys_.canType(units)) return false;
    std::size_t start = 0;
    auto ends = chunkEnds(units);
    for (std::size_t c = 0; c < ends.size(); ++c) {
        if (!keys_.typeChunk(units.substr(start, ends[c] - start))) return false;
        if (c + 1 < ends.size()) keys_.pause(std::chrono::microseconds(3500));
        start = ends[c];
    }
    return true;
}

Task<bool> TextInjector::pasteViaClipboard(std::string text, bool restorePrevious, PasteKeys keys) {
    using Selection = ClipboardContents::Selection;
    const Selection which =
        keys == PasteKeys::shiftInsert ? Selection::primary : Selection::clipboard;
    std::optional<std::vector<ClipboardContents::Item>> saved;
    if (pendingIsCurrent() && pending_->which == which) {
        // The user's own content is still waiting to come back from the last paste: it is what
        // this paste puts back too.
        saved = std::move(pending_->items);
        pending_.reset();
    } else {
        restoreNow();
        auto read = clipboard_.items(which);
        saved = co_await std::move(read);
    }
    clipboard_.setText(text, which);
    if (!clipboard_.holdsOwnContent(which)) {
        // The keys would paste whatever was there before.
        Log::error("inject: the text did not reach the clipboard — not pasting");
        co_return false;
    }
    if (!keys_.pasteShortcut(keys)) co_return false;
    if (saved && restorePrevious) {
        pending_ = PendingRestore{std::move(*saved), which, clipboard_.ownWrites(which),
                                  loop_.postAfter(kUntaken, [this] { restoreNow(); })};
    }
    co_return true;
}

void TextInjector::restoreNow() {
    if (!pending_) return;
    auto restore = std::move(*pending_);
    pending_.reset();
    if (clipboard_.ownWrites(restore.which) != restore.pasted) {
        // Nelvo copied something since the paste: that copy is newer than the content saved.
        Log::debug(
            "inject: a newer copy stands on the clipboard — the previous content stays away");
        return;
    }
    // Another application that took the selection over meanwhile keeps it.
    if (clipboard_.holdsOwnContent(restore.which)) clipboard_.write(restore.items, restore.which);
}

bool TextInjector::pendingIsCurrent() const {
    return pending_ && clipboard_.ownWrites(pending_->which) == pending_->pasted;
}

void TextInjector::remember(const std::string& text, const FocusSnapshot& focus) {
    auto characters = Text::characters(text);
    lastTail_ = characters.empty() ? std::nullopt : std::optional<std::string>(characters.back());
    lastBundle_ = focus.bundleID;
    lastInjectedAt_ = loop_.wallNow();
}

Task<bool> TextInjector::keyboardFree() {
    if (!keys_.keyboardHeldElsewhere()) co_return true;
    Log::info("inject: another window holds the keyboard \u2014 waiting for it to let go");
    const auto until = loop_.now() + kHeldKeyboardWait;
    while (keys_.keyboardHeldElsewhere() && loop_.now() < until) {
        Latch<bool> tick;
        auto timer = loop_.postAfter(kHeldKeyboardPoll, [tick] { tick.settle(true); });
        co_await tick;
    }
    co_return !keys_.keyboardHeldElsewhere();
}

Task<DeliveryOutcome> TextInjector::inject(std::string text, bool atomic, bool keepOnClipboard) {
    if (text.empty()) co_return DeliveryOutcome::delivered("empty");
    // Keys sent now would reach the client holding the keyboard, as its shortcuts perhaps. The
    // focus is read once it has let go: closing a menu gives it back to the field.
    auto free = keyboardFree();
    if (!co_await std::move(free)) {
        Log::info(
            "inject: not typed \u2014 another window holds the keyboard; left on the clipboard");
        co_return DeliveryOutcome::clipboardOnly(
            "Another window holds the keyboard, so it is on the clipboard for you to paste");
    }
    auto focus = co_await focus_.current();
    if (focus.isSecure) {
        Log::info("inject: refused — secure text field");
        co_return DeliveryOutcome::refused("Password field");
    }
    if (focus.mayBeSecure) {
        // Typed into a hidden field, the text would be a secret nobody sees; pasted by the user,
        // it goes where they meant it.
        Log::info(
            "inject: not typed \u2014 the field may be a password field; left on the clipboard");
        co_return DeliveryOutcome::clipboardOnly(
            "This field may hide what is typed, so it is on the clipboard for you to paste");
    }
    if (!focus.isEditable) {
        Log::info("inject: no editable field focused");
        co_return DeliveryOutcome::notDelivered();
    }
    std::string s = spaced(text, focus);
    const PasteKeys keys = focus.terminal.value_or(PasteKeys::controlV);
    const bool multiLine = s.find('\n') != std::string::npos;
    if (!atomic && !multiLine && utf16(s).size() <= 80) {
        if (typeUnicode(s)) {
            remember(s, focus);
            co_return DeliveryOutcome::delivered("keystroke");
        }
        auto paste = pasteViaClipboard(s, true, keys);
        if (co_await std::move(paste)) {
            remember(s, focus);
            co_return DeliveryOutcome::delivered("clipboard");
        }
        co_return DeliveryOutcome::notDelivered();
    }
    auto paste = pasteViaClipboard(s, focus.isConfirmed && !keepOnClipboard, keys);
    if (co_await std::move(paste)) {
        remember(s, focus);
        co_return DeliveryOutcome::delivered("clipboard");
    }
    if (focus.terminal && multiLine) {
        // A typed line break would run whatever stands before it as a command.
        Log::info("inject: not typing a line break into a terminal");
        co_return DeliveryOutcome::notDelivered();
    }
    if (typeUnicode(s)) {
        remember(s, focus);
        co_return DeliveryOutcome::delivered("keystroke-fallback");
    }
    co_return DeliveryOutcome::notDelivered();
}

}  // namespace nelvo
