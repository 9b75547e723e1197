#pragma once

#include <array>

namespace nelvo::MenuBarGlyph {

/// The status icon's shape.
enum class State { ready, working, muted, fault };

/// One filled shape of the 16 × 16 icon, in points with the origin at the bottom left: a rounded
/// rectangle (an oval when the radius is half of both sides), rotated by `rotationDegrees` about
/// the origin and then moved by (`translateX`, `translateY`).
struct Shape {
    double x = 0, y = 0, width = 0, height = 0, radius = 0;
    double rotationDegrees = 0, translateX = 0, translateY = 0;
    bool operator==(const Shape&) const = default;
};

inline constexpr double side = 16;

/// The two shapes drawn for a state.
std::array<Shape, 2> shapes(State state);

}  // namespace nelvo::MenuBarGlyph
