#pragma once

namespace nelvo {

/// Whether the desktop asks for reduced motion: GNOME's enable-animations off, or KDE's animation
/// speed at 0. Read once and kept.
bool desktopReducesMotion();

}  // namespace nelvo
