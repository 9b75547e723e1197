#include "core/hud/MenuBarGlyph.h"

namespace nelvo::MenuBarGlyph {

std::array<Shape, 2> shapes(State state) {
    switch (state) {
        case State::ready:
            return {{{2, 5.25, 5.5, 5.5, 2.75, 0, 0, 0}, {8.5, 5.25, 5.5, 5.5, 2.75, 0, 0, 0}}};
        case State::working:
            return {
                {{2.853448275862069, 4.0125, 3.793103448275862, 7.975, 1.896551724137931, 0, 0, 0},
                 {9.35344827586207, 4.0125, 3.793103448275862, 7.975, 1.896551724137931, 0, 0, 0}}};
        case State::muted:
            return {{{2, 7.2, 5.5, 1.6, 0.8, 0, 0, 0}, {8.5, 7.2, 5.5, 1.6, 0.8, 0, 0, 0}}};
        case State::fault:
            return {{{-2.53, -2.53, 5.06, 5.06, 0.9108, 20, 4.75, 9.4},
                     {-2.53, -2.53, 5.06, 5.06, 0.9108, -20, 11.25, 6.6}}};
    }
    return {};
}

}  // namespace nelvo::MenuBarGlyph
