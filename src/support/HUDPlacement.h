#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nelvo {

/// Where the pill appears.
enum class HUDPlacement { bottomCenter, atCaret, bottomRight };

inline constexpr std::array<HUDPlacement, 3> allHUDPlacements{
    HUDPlacement::bottomCenter, HUDPlacement::atCaret, HUDPlacement::bottomRight};

std::string_view rawValue(HUDPlacement placement);
std::optional<HUDPlacement> hudPlacementFromRaw(std::string_view raw);
/// The title shown in the settings.
std::string_view title(HUDPlacement placement);
/// The one-line description shown in the settings.
std::string_view description(HUDPlacement placement);

/// Geometry in screen points with the origin at the bottom left and y growing upward.
struct PlacementSize {
    double width = 0, height = 0;
    bool operator==(const PlacementSize&) const = default;
};
struct PlacementPoint {
    double x = 0, y = 0;
    bool operator==(const PlacementPoint&) const = default;
};
struct PlacementRect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    bool operator==(const PlacementRect&) const = default;
};

namespace PillGeometry {
inline constexpr PlacementSize base{64, 32};
inline constexpr double screenInset = 34;
inline constexpr double caretGap = 12;
inline constexpr double windowMargin = 8;
}  // namespace PillGeometry

/// Where a pill of `size` starts on a screen whose visible frame is `visible`; `caret` is the
/// caret's bottom-centre point, when known.
PlacementPoint origin(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                      std::optional<PlacementPoint> caret);
/// The frame of the actual pill: placed from the base pill, growing upward from a fixed bottom
/// edge, kept inside the visible frame.
PlacementRect frame(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                    std::optional<PlacementPoint> caret);

}  // namespace nelvo
