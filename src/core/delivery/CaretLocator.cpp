#include "core/delivery/CaretLocator.h"

namespace nelvo {

CaretLocator::CaretLocator(MainLoop& loop, Worker& worker, AccessibilityReader& reader,
                           std::function<std::optional<Screen>()> primaryScreen)
    : loop_(loop), worker_(worker), reader_(reader), primaryScreen_(std::move(primaryScreen)) {}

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
        auto rect = caretRect();
        if (!rect) return;
        loop_.post(guarded(owner, [this, generation, rect, found] {
            if (generation != generation_) return;  // a newer look-up is under way
            auto screen = primaryScreen_ ? primaryScreen_() : std::nullopt;
            if (!screen) return;
            // The one place where top-left coordinates become the bottom-left ones of the
            // placement.
            caret_ =
                ScreenPoint{rect->x + rect->width / 2, screen->height - (rect->y + rect->height)};
            if (found) found();
        }));
    });
}

std::optional<double> CaretLocator::mainScreenMidX() {
    auto screen = primaryScreen_ ? primaryScreen_() : std::nullopt;
    if (!screen) return std::nullopt;
    return screen->width / 2;
}

}  // namespace nelvo
