#pragma once

#include <functional>

#include "core/controller/Collaborators.h"

namespace nelvo {

/// The desktop around the application, through Qt and the desktop's own tools: the double-click
/// interval from the style hints, the application in front from a query the composition root
/// supplies (AT-SPI on X11), and the desktop's sound settings where a panel for them exists.
class QtWorkspace final : public Workspace {
  public:
    explicit QtWorkspace(std::function<FrontmostApplication()> frontmost = {});

    FrontmostApplication frontmostApplication() override;
    Duration doubleClickInterval() override;
    void openSoundSettings() override;

    /// The first of the known sound panels that is installed, as a command line; empty when none.
    static std::vector<std::string> soundSettingsCommand();
    /// Opens the desktop's accessibility panel, when it has one.
    static void openAccessibilitySettings();
    /// Opens the desktop's keyboard panel, when it has one.
    static void openKeyboardSettings();

  private:
    std::function<FrontmostApplication()> frontmost_;
};

}  // namespace nelvo
