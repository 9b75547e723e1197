// What the test keyboards on a Wayland compositor share: their command line (FIFO DONE), the
// connection to the compositor, and the commands read from FIFO, one a line:
//   ID down|up|tap KEYCODE     an X key code (the evdev code + 8)
// After each command has reached the compositor, ID is written to DONE.

#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace nelvo::testkeys {

// The compositor's connection, once `listener` has been told of its globals. With a wrong command
// line the process ends with 2, without a compositor with 1.
inline wl_display* connect(int argc, char** argv, const wl_registry_listener* listener) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIFO DONE\n", argv[0]);
        std::exit(2);
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no Wayland compositor\n", argv[0]);
        std::exit(1);
    }
    wl_registry_add_listener(wl_display_get_registry(display), listener, nullptr);
    wl_display_roundtrip(display);
    return display;
}

// Says "ready" on the standard output, then presses (`press(code, true)`) and releases
// (`press(code, false)`) keys as the commands in `fifo` say, until the compositor goes away.
// Returns the process's exit status.
template <typename Press>
int serve(wl_display* display, const char* fifo, const char* done, Press press) {
    std::printf("ready\n");
    std::fflush(stdout);
    // Opened for writing too, so that the last writer going away is no end of input.
    const int commands = open(fifo, O_RDWR | O_CLOEXEC);
    if (commands < 0) return 1;
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(commands, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string id, action;
            unsigned code = 0;
            if (!(line >> id >> action >> code) || code < 9) continue;
            if (action == "down" || action == "tap") press(code, true);
            if (action == "up" || action == "tap") press(code, false);
            if (wl_display_roundtrip(display) < 0) return 1;
            std::ofstream(std::string(done) + ".tmp") << id << "\n";
            std::rename((std::string(done) + ".tmp").c_str(), done);
        }
    }
    return 0;
}

}  // namespace nelvo::testkeys
