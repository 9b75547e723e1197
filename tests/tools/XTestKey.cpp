// Presses or releases one key through XTest, as a person's keyboard would, for tests that drive
// the running application.
//   nelvo_xtest_key down|up|tap KEYCODE

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s down|up|tap KEYCODE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no display\n", argv[0]);
        return 1;
    }
    const auto keycode = static_cast<unsigned>(std::atoi(argv[2]));
    const bool down = !std::strcmp(argv[1], "down");
    const bool tap = !std::strcmp(argv[1], "tap");
    if (down || tap) XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    if (!down) XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
