#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/AccessibilityReader.h"
#include "core/controller/Collaborators.h"
#include "runtime/Worker.h"
#include "support/HUDPlacement.h"

namespace nelvo {

/// Where the text caret of the focused field is: the bottom-centre point of the selection, in
/// screen coordinates with the origin at the bottom left of the primary screen; and where the user
/// works (the focused window, the pointer), which says the monitor the pill belongs on. The reader
/// and the work place's look-up are used on the accessibility worker only; the answers come back
/// to the main thread.
class CaretLocator final : public CaretLocation {
  public:
    /// The monitors as the main thread's toolkit knows them.
    struct Desktop {
        double height = 0;                  // the primary screen's: where y turns around
        std::vector<DesktopRect> monitors;  // the primary first
    };
    /// `desktop` is asked on the main thread; `findWorkPlace`, on the worker, may ask the display
    /// server. With `caretsOnDesktop` false (a Wayland session, where the accessibility bus gives
    /// positions inside the window only) no caret is looked for.
    CaretLocator(MainLoop& loop, Worker& worker, AccessibilityReader& reader,
                 std::function<std::optional<Desktop>()> desktop,
                 std::function<WorkPlace()> findWorkPlace = {}, bool caretsOnDesktop = true);

    std::optional<ScreenPoint> caret() override { return caret_; }
    std::optional<double> mainScreenMidX() override;
    WorkPlace workPlace() override { return workPlace_; }
    void lookUp(std::function<void()> found) override;

    /// The caret's rectangle (top-left origin) as the reader finds it; on the worker.
    std::optional<AccessibilityReader::Rect> caretRect();

  private:
    MainLoop& loop_;
    Worker& worker_;
    AccessibilityReader& reader_;
    std::function<std::optional<Desktop>()> desktop_;
    std::function<WorkPlace()> findWorkPlace_;
    bool caretsOnDesktop_;
    std::optional<ScreenPoint> caret_;
    WorkPlace workPlace_;
    unsigned generation_ = 0;
    Lifetime lifetime_;
};

}  // namespace nelvo
