#include "support/HUDPlacement.h"

#include <algorithm>

namespace nelvo {
namespace {

struct Row {
    HUDPlacement placement;
    std::string_view raw;
    std::string_view title;
    std::string_view description;
};

constexpr std::array<Row, 3> rows{{
    {HUDPlacement::bottomCenter, "bottomCenter", "Bottom center",
     "Always the same spot. Never over what you are typing into."},
    {HUDPlacement::atCaret, "atCaret", "At the caret",
     "Follows the cursor, so your eye never leaves the field."},
    {HUDPlacement::bottomRight, "bottomRight", "Bottom right",
     "Out of the reading path. Quietest, and easiest to miss."},
}};

const Row& row(HUDPlacement p) {
    return rows[static_cast<std::size_t>(p)];
}

}  // namespace

std::string_view rawValue(HUDPlacement placement) {
    return row(placement).raw;
}
std::string_view title(HUDPlacement placement) {
    return row(placement).title;
}
std::string_view description(HUDPlacement placement) {
    return row(placement).description;
}

std::optional<HUDPlacement> hudPlacementFromRaw(std::string_view raw) {
    for (const auto& r : rows) {
        if (r.raw == raw) return r.placement;
    }
    return std::nullopt;
}

PlacementPoint origin(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                      std::optional<PlacementPoint> caret) {
    using namespace PillGeometry;
    const PlacementPoint bottomCenter{visible.midX() - size.width / 2, visible.y + screenInset};
    switch (placement) {
        case HUDPlacement::bottomCenter:
            return bottomCenter;
        case HUDPlacement::bottomRight:
            return {visible.maxX() - size.width - screenInset, visible.y + screenInset};
        case HUDPlacement::atCaret:
            if (!caret) return bottomCenter;
            return {std::min(visible.maxX() - size.width - screenInset,
                             std::max(visible.x + screenInset, caret->x - size.width / 2)),
                    std::min(visible.maxY() - size.height - screenInset,
                             std::max(visible.y + screenInset, caret->y - size.height - caretGap))};
    }
    return bottomCenter;
}

PlacementRect frame(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                    std::optional<PlacementPoint> caret) {
    using namespace PillGeometry;
    const PlacementPoint o = origin(placement, base, visible, caret);
    const PlacementRect b{o.x, o.y, base.width, base.height};
    double x =
        placement == HUDPlacement::bottomRight ? b.maxX() - size.width : b.midX() - size.width / 2;
    double y = b.y;
    if (y + size.height > visible.maxY() - windowMargin) {
        y = visible.maxY() - windowMargin - size.height;
    }
    x = std::max(x, visible.x + windowMargin);
    x = std::min(x, visible.maxX() - size.width - windowMargin);
    return {x, y, size.width, size.height};
}

std::size_t workScreen(const std::vector<DesktopRect>& monitors, const WorkPlace& place) {
    if (place.window) {
        const auto& w = *place.window;
        std::size_t best = 0;
        double most = 0;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const auto& m = monitors[i];
            const double across = std::min(w.x + w.width, m.x + m.width) - std::max(w.x, m.x);
            const double down = std::min(w.y + w.height, m.y + m.height) - std::max(w.y, m.y);
            const double shared = across > 0 && down > 0 ? across * down : 0;
            if (shared > most) {
                most = shared;
                best = i;
            }
        }
        if (most > 0) return best;
    }
    if (place.pointer) {
        const auto& p = *place.pointer;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const auto& m = monitors[i];
            if (p.x >= m.x && p.x < m.x + m.width && p.y >= m.y && p.y < m.y + m.height) return i;
        }
    }
    return 0;
}

}  // namespace nelvo
