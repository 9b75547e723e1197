#pragma once

#include "core/hud/HUDState.h"

namespace nelvo {

namespace Tokens {

/// An sRGB colour with its opacity.
struct Colour {
    double red = 0, green = 0, blue = 0, opacity = 1;
    bool operator==(const Colour&) const = default;
};

namespace Palette {
inline constexpr Colour console{0.09, 0.094, 0.102};
inline constexpr Colour panel{0.125, 0.133, 0.149};
inline constexpr Colour etch{0.431, 0.451, 0.471};
inline constexpr Colour chalk{0.902, 0.91, 0.918};
inline constexpr Colour tally{1, 0.62, 0.106};
inline constexpr Colour tallyDim{0.78, 0.478, 0.086};
inline constexpr Colour fault{0.898, 0.282, 0.302};
inline constexpr Colour mute{0.29, 0.306, 0.325};
inline constexpr Colour paper{0.961, 0.957, 0.949};
inline constexpr Colour paperRaised{1, 1, 1};
inline constexpr Colour graphite{0.106, 0.114, 0.122};
inline constexpr Colour slate{0.333, 0.345, 0.361};
inline constexpr Colour ruleLight{0.859, 0.851, 0.835};
}  // namespace Palette

namespace Ink {
inline constexpr Colour strong = Palette::chalk;
inline constexpr Colour quiet{0.902, 0.91, 0.918, 0.62};
inline constexpr Colour rule{0.431, 0.451, 0.471, 0.45};
}  // namespace Ink

namespace Shadow {
inline constexpr Colour color{0, 0, 0, 0.38};
}

/// The named animations: a spring (response, damping fraction) or a timed curve (duration).
namespace Motion {
struct Spring {
    double response, dampingFraction;
};
struct Curve {
    enum class Kind { easeOut, easeInOut };
    Kind kind;
    double duration;
};
inline constexpr Spring grow{0.42, 0.86};
inline constexpr Curve content{Curve::Kind::easeOut, 0.12};
inline constexpr Curve blinkShut{Curve::Kind::easeInOut, 0.07};
inline constexpr Curve blinkOpen{Curve::Kind::easeOut, 0.1};
inline constexpr Spring pose{0.22, 0.8};
inline constexpr Curve level{Curve::Kind::easeOut, 0.06};
}  // namespace Motion

/// −1 for left, 1 for right.
int rawValue(Eye::Glance glance);

}  // namespace Tokens

namespace Mascot {

/// The shape of both eyes at one moment.
struct Geometry {
    double width = 0, height = 0, radius = 0;
    Tokens::Colour colour;
    double dx = 0, dy = 0;
    double rotation = 0;  // radians; the left eye turns by −rotation, the right by +rotation
};

/// The eyes for `pose` at `t` seconds after the pose began (0 under reduce motion).
Geometry geometry(Pose pose, double level, Tokens::Eye::Glance glance, bool blink,
                  bool reduceMotion, double t);

/// Whether the pose moves by itself, so that a frame clock must run.
bool isAnimated(Pose pose, bool reduceMotion);

/// The frame the two eyes are drawn in, and the distance between their centres.
inline constexpr double frameWidth = 30.4;
inline constexpr double frameHeight = 19;
inline constexpr double eyeOffset = 7.5;

}  // namespace Mascot
}  // namespace nelvo
