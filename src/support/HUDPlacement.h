#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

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

/// A rectangle in the desktop's own coordinates, as the display server and the compositor give
/// them: the origin at the top left of the whole desktop, y growing downward.
struct DesktopRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DesktopRect&) const = default;
};
struct DesktopPoint {
    double x = 0, y = 0;
    bool operator==(const DesktopPoint&) const = default;
};
/// Where the user is working, as far as the desktop tells: the frame of the window with the
/// keyboard focus, and the pointer; each when known.
struct WorkPlace {
    std::optional<DesktopRect> window;
    std::optional<DesktopPoint> pointer;
    bool operator==(const WorkPlace&) const = default;
};
/// Which of the monitors (the primary first) the pill belongs on: the one that holds most of the
/// focused window; with no focused window on any monitor, the one under the pointer; else the
/// primary. No monitors gives 0 as well.
std::size_t workScreen(const std::vector<DesktopRect>& monitors, const WorkPlace& place);

/// Where a pill of `size` starts on a screen whose visible frame is `visible`; `caret` is the
/// caret's bottom-centre point, when known.
PlacementPoint origin(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                      std::optional<PlacementPoint> caret);
/// The frame of the actual pill: placed from the base pill, growing upward from a fixed bottom
/// edge, kept inside the visible frame.
PlacementRect frame(HUDPlacement placement, PlacementSize size, PlacementRect visible,
                    std::optional<PlacementPoint> caret);

}  // namespace nelvo
