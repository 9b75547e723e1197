#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/AccessibilityReader.h"
#include "core/controller/Collaborators.h"

namespace nelvo {

class Settings;

/// What the focused element allows: can text go there, is it a password field, what stands
/// before the caret and around it. Every failed read is absorbed into the answer.
class FocusInspector final {
  public:
    FocusInspector(AccessibilityReader& reader, Settings& settings);

    /// Reads the preference for the surrounding text, so it runs where the settings live.
    FocusSnapshot current();
    /// Runs wherever the reader may be used.
    FocusSnapshot current(bool readSurroundingText);
    /// The focused element, never a password field.
    std::shared_ptr<AccessibleElement> focusedElement();
    FocusSnapshot::Preceding precedingCharacter(const AccessibleElement& element);
    std::optional<std::string> surroundingText(const AccessibleElement& element, std::size_t limit);

  private:
    AccessibilityReader& reader_;
    Settings& settings_;
};

}  // namespace nelvo
