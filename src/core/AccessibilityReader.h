#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/controller/Collaborators.h"

namespace nelvo {

/// One element of another application's user interface, as the accessibility service exposes it.
class AccessibleElement {
  public:
    virtual ~AccessibleElement() = default;
};

/// Reads the focused element of the desktop and its text through the accessibility service.
class AccessibilityReader {
  public:
    virtual ~AccessibilityReader() = default;
    /// The element with the keyboard focus, or none.
    virtual std::shared_ptr<AccessibleElement> focusedElement() = 0;
    /// The element's text value, or none when it cannot be read.
    virtual std::optional<std::string> value(const AccessibleElement& element) = 0;

    // What the focus inspector reads. Roles use the names of the logic: "AXTextField",
    // "AXTextArea", "AXComboBox", "AXSearchField", "AXWebArea"; a password field has the subrole
    // "AXSecureTextField". The default answers are those of an element that tells nothing.
    virtual std::optional<std::string> role(const AccessibleElement&) { return std::nullopt; }
    virtual std::optional<std::string> subrole(const AccessibleElement&) { return std::nullopt; }
    virtual bool isValueSettable(const AccessibleElement&) { return false; }
    /// The selection as (location, length) in characters.
    virtual std::optional<std::pair<long, long>> selectedRange(const AccessibleElement&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> stringForRange(const AccessibleElement&, long, long) {
        return std::nullopt;
    }
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;  // screen coordinates, origin top left
    };
    /// Where a range of the element's text is on screen; for an empty range, the caret.
    virtual std::optional<Rect> boundsForRange(const AccessibleElement&, long, long) {
        return std::nullopt;
    }
    /// The identifier of the application in front.
    virtual std::optional<std::string> frontmostBundleID() { return std::nullopt; }
    /// When the application in front is a terminal (known by the focused element's role or by the
    /// application itself), the keys that paste into it. `focused` may be null.
    virtual std::optional<PasteKeys> terminalPaste(const AccessibleElement* /*focused*/) {
        return std::nullopt;
    }
};

}  // namespace nelvo
