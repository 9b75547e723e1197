#include "core/hud/Mascot.h"

#include <algorithm>
#include <cmath>

namespace nelvo {

int Tokens::rawValue(Eye::Glance glance) {
    return glance == Eye::Glance::left ? -1 : 1;
}

namespace Mascot {
namespace {

constexpr double kFaultTilt = 0.22689;              // 13°
constexpr double kSwayPeriod = 0.4138028520389279;  // sin(t ÷ this) sways once in 2.6 s

}  // namespace

Geometry geometry(Pose pose, double level, Tokens::Eye::Glance glance, bool blink,
                  bool reduceMotion, double t) {
    using namespace Tokens::Palette;
    if (reduceMotion) t = 0;
    Geometry g;
    switch (pose) {
        case Pose::idle:
            g = {11, 11, 5.5, etch, 0, 0, 0};
            break;
        case Pose::listening: {
            double h = 0;
            if (reduceMotion)
                h = 13.15;
            else if (level < 1)
                h = std::max(level, 0.0) * 13 + 6;
            else
                h = 19;
            double w = std::min(14.0, 121 / h);
            g = {w, h, std::min(w, h) / 2, tally, 0, 0, 0};
            break;
        }
        case Pose::thinking: {
            double sigma = std::sin(t / kSwayPeriod);
            double s = (sigma > 0 ? 1 : sigma < 0 ? -1 : 0) * std::pow(std::abs(sigma), 0.55);
            double dx = glance == Tokens::Eye::Glance::right ? s * 3.2 : -s * 3.2;
            bool shut = std::fmod(t, 1.4) < 0.11;
            g = {9, shut ? 1.6 : 9, shut ? 0.8 : 4.5, tallyDim, dx, -3, 0};
            break;
        }
        case Pose::injected: {
            bool shut = t < 0.13;
            g = {11, shut ? 1.6 : 11, shut ? 0.8 : 5.5, chalk, 0, t < 0.35 ? -3.0 : 0.0, 0};
            break;
        }
        case Pose::noField:
            g = {11, 11, 5.5, chalk, 3.2, 0, 0};
            break;
        case Pose::fault:
            g = {10.5, 10.5, 3, Tokens::Palette::fault, 0, 0, kFaultTilt};
            break;
        case Pose::muted:
            g = {12, 2.2, 1.1, mute, 0, 0, 0};
            break;
        case Pose::waiting:
            g = {11, 11, 5.5, tally, 0, 0, 0};
            break;
    }
    if (blink && !reduceMotion) {
        g.height = 1.6;
        g.radius = 0.8;
    }
    return g;
}

bool isAnimated(Pose pose, bool reduceMotion) {
    return !reduceMotion && (pose == Pose::thinking || pose == Pose::injected);
}

}  // namespace Mascot
}  // namespace nelvo
