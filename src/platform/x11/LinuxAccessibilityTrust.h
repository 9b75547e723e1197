#pragma once

#include <functional>

#include "core/Permissions.h"

namespace nelvo {

/// Trust on Linux: the session offers a way to see the trigger key and to type (on X11: the server
/// offers XInput2 and XTest), and the session's accessibility bus is enabled
/// (org.a11y.Status.IsEnabled), so toolkits expose their text fields. Asking turns the bus on, as
/// screen readers do.
class LinuxAccessibilityTrust final : public AccessibilityTrust {
  public:
    /// `inputOffered` answers whether the session's keys and typing work; `missing` what the
    /// session lacks now, each with the step that grants it.
    explicit LinuxAccessibilityTrust(std::function<bool()> inputOffered = {},
                                     std::function<std::vector<std::string>()> missing = {});
    bool isTrusted() override;
    std::vector<std::string> missingSteps() override {
        return missing_ ? missing_() : std::vector<std::string>{};
    }
    bool request() override;
    /// The accessibility bus's IsEnabled property; none when the session bus does not answer.
    static std::optional<bool> busEnabled();

  private:
    std::function<bool()> inputOffered_;
    std::function<std::vector<std::string>()> missing_;
};

}  // namespace nelvo
