#pragma once

#include <functional>
#include <optional>

#include "core/AccessibilityReader.h"
#include "core/controller/Collaborators.h"
#include "runtime/Worker.h"

namespace nelvo {

/// Where the text caret of the focused field is: the bottom-centre point of the selection, in
/// screen coordinates with the origin at the bottom left of the primary screen. The reader is used
/// on the accessibility worker only; the answer comes back to the main thread.
class CaretLocator final : public CaretLocation {
  public:
    struct Screen {
        double width = 0, height = 0;  // the primary screen
    };
    CaretLocator(MainLoop& loop, Worker& worker, AccessibilityReader& reader,
                 std::function<std::optional<Screen>()> primaryScreen);

    std::optional<ScreenPoint> caret() override { return caret_; }
    std::optional<double> mainScreenMidX() override;
    void lookUp(std::function<void()> found) override;

    /// The caret's rectangle (top-left origin) as the reader finds it; on the worker.
    std::optional<AccessibilityReader::Rect> caretRect();

  private:
    MainLoop& loop_;
    Worker& worker_;
    AccessibilityReader& reader_;
    std::function<std::optional<Screen>()> primaryScreen_;
    std::optional<ScreenPoint> caret_;
    unsigned generation_ = 0;
    Lifetime lifetime_;
};

}  // namespace nelvo
