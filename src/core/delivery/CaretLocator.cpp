#include "core/delivery/CaretLocator.h"

namespace nelvo {

CaretLocator::CaretLocator(MainLoop& loop, Worker& worker, AccessibilityReader& reader,
                           std::function<std::optional<Desktop>()> desktop,
                           std::function<WorkPlace()> findWorkPlace, bool caretsOnDesktop)
    : loop_(loop),
      worker_(worker),
      reader_(reader),
      desktop_(std::move(desktop)),
      findWorkPlace_(std::move(findWorkPlace)),
      caretsOnDesktop_(caretsOnDesktop) {}

std::optional<AccessibilityReader::Rect> CaretLocator::caretRect() {
    auto element = reader_.focusedElement();
    if (!element) return std::nullopt;
    auto range = reader_.selectedRange(*element);
    if (!range) return std::nullopt;
    return reader_.boundsForRange(*element, range->first, range->second);
}

void CaretLocator::lookUp(std::function<void()> found) {
    caret_.reset();
    const unsigned generation = ++generation_;
    auto owner = lifetime_.watch();
    worker_.run([this, owner, generation, found = std::move(found)] {
        // The window and the pointer first: the display server answers at once, where the
        // focused application may take its time over the caret.
        if (findWorkPlace_) {
            loop_.post(guarded(owner, [this, generation, place = findWorkPlace_(), found] {
                if (generation != generation_ || place == workPlace_) return;
                workPlace_ = place;
                if (found) found();
            }));
        }
        if (!caretsOnDesktop_) return;
        auto rect = caretRect();
        if (!rect) return;
        loop_.post(guarded(owner, [this, generation, rect, found] {
            if (generation != generation_) return;  // a newer look-up is under way
            auto desktop = desktop_ ? desktop_() : std::nullopt;
            if (!desktop) return;
            // The one place where top-left coordinates become the bottom-left ones of the
            // placement.
            caret_ =
                ScreenPoint{rect->x + rect->width / 2, desktop->height - (rect->y + rect->height)};
            if (found) found();
        }));
    });
}

std::optional<double> CaretLocator::mainScreenMidX() {
    auto desktop = desktop_ ? desktop_() : std::nullopt;
    if (!desktop || desktop->monitors.empty()) return std::nullopt;
    const auto& monitor = desktop->monitors[workScreen(desktop->monitors, workPlace_)];
    return monitor.x + monitor.width / 2;
}

}  // namespace nelvo
