#include "core/delivery/FocusInspector.h"

#include <algorithm>
#include <array>

#include "support/Settings.h"
#include "support/Text.h"

namespace nelvo {
namespace {

constexpr std::array<std::string_view, 5> kEditableRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                         "AXSearchField", "AXWebArea"};
constexpr std::string_view kSecure = "AXSecureTextField";
// A field that may hide what is typed into it, as far as anyone can tell.
constexpr std::string_view kMaybeSecure = "AXMaybeSecureTextField";

}  // namespace

FocusInspector::FocusInspector(AccessibilityReader& reader, Settings& settings)
    : reader_(reader), settings_(settings) {}

FocusSnapshot FocusInspector::current() {
    return current(settings_.useSurroundingContext());
}

FocusSnapshot FocusInspector::current(bool readSurroundingText) {
    FocusSnapshot snapshot;
    snapshot.bundleID = reader_.frontmostBundleID();
    auto element = reader_.focusedElement();
    snapshot.terminal = reader_.terminalPaste(element.get());
    if (!element) {
        // Editable, not secure, unknown, unconfirmed; a terminal known by its application (one
        // that is not on the accessibility bus) is a confirmed target all the same.
        snapshot.isConfirmed = snapshot.terminal.has_value();
        return snapshot;
    }
    auto role = reader_.role(*element);
    auto subrole = reader_.subrole(*element);
    snapshot.isSecure = role == kSecure || subrole == kSecure;
    snapshot.mayBeSecure = !snapshot.isSecure && subrole == kMaybeSecure;
    snapshot.isEditable = (role && std::find(kEditableRoles.begin(), kEditableRoles.end(), *role) !=
                                       kEditableRoles.end()) ||
                          reader_.isValueSettable(*element) || snapshot.terminal.has_value();
    // A password field's text is never read, nor that of a field that may be one.
    const bool unread = snapshot.isSecure || snapshot.mayBeSecure;
    snapshot.preceding = unread ? FocusSnapshot::Preceding{} : precedingCharacter(*element);
    if (readSurroundingText && !unread) {
        snapshot.surroundingText = surroundingText(*element, 400);
    }
    snapshot.isConfirmed = snapshot.isEditable;
    return snapshot;
}

std::shared_ptr<AccessibleElement> FocusInspector::focusedElement() {
    auto element = reader_.focusedElement();
    if (!element) return nullptr;
    const auto subrole = reader_.subrole(*element);
    if (reader_.role(*element) == kSecure || subrole == kSecure || subrole == kMaybeSecure)
        return nullptr;
    return element;
}

FocusSnapshot::Preceding FocusInspector::precedingCharacter(const AccessibleElement& element) {
    auto range = reader_.selectedRange(element);
    if (!range) return {};
    if (range->first <= 0) return {FocusSnapshot::Preceding::Kind::fieldStart, {}};
    auto before = reader_.stringForRange(element, range->first - 1, 1);
    if (!before || before->empty()) return {};
    return {FocusSnapshot::Preceding::Kind::character, Text::characters(*before).back()};
}

std::optional<std::string> FocusInspector::surroundingText(const AccessibleElement& element,
                                                           std::size_t limit) {
    auto value = reader_.value(element);
    if (!value || value->empty()) return std::nullopt;
    auto characters = Text::characters(*value);
    auto n = static_cast<long>(characters.size());
    long caret = n;
    if (auto range = reader_.selectedRange(element)) caret = std::clamp(range->first, 0L, n);
    long from = std::max(0L, caret - static_cast<long>(limit));
    std::string before;
    for (long i = from; i < caret; ++i) before += characters[std::size_t(i)];
    auto trimmed = Text::trimmed(before);
    if (Text::length(trimmed) < 24) return std::nullopt;
    return trimmed;
}

}  // namespace nelvo
