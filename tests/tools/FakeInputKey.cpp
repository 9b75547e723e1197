// A person's keyboard on a headless KWin, for the tests: keys through KWin's fake input (granted
// to this program by a desktop entry, as to Nelvo), from commands read from FIFO, one a line:
//   ID down|up|tap KEYCODE     an X key code (the evdev code + 8)
// After each command has reached the compositor, ID is written to DONE.
//   nelvo_fake_input_key FIFO DONE

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    if (!std::strcmp(interface, org_kde_kwin_fake_input_interface.name) && !fake) {
        fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIFO DONE\n", argv[0]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no Wayland compositor\n", argv[0]);
        return 1;
    }
    static const wl_registry_listener listener{global, globalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
    wl_display_roundtrip(display);
    if (!fake) {
        std::fprintf(stderr, "%s: KWin does not offer its fake input to this program\n", argv[0]);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Nelvo tests", "A person's keyboard");
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    // Opened for writing too, so that the last writer going away is no end of input.
    const int commands = open(argv[1], O_RDWR | O_CLOEXEC);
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
            if (action == "down" || action == "tap")
                org_kde_kwin_fake_input_keyboard_key(fake, code - 8, 1);
            if (action == "up" || action == "tap")
                org_kde_kwin_fake_input_keyboard_key(fake, code - 8, 0);
            if (wl_display_roundtrip(display) < 0) return 1;
            std::ofstream(std::string(argv[2]) + ".tmp") << id << "\n";
            std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
        }
    }
    return 0;
}
