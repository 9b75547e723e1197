// A person's keyboard on a headless KWin, for the tests: keys through KWin's fake input (granted
// to this program by a desktop entry, as to Nelvo), from the commands of KeyCommands.h.
//   nelvo_fake_input_key FIFO DONE

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "KeyCommands.h"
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
    static const wl_registry_listener listener{global, globalRemove};
    wl_display* display = nelvo::testkeys::connect(argc, argv, &listener);
    if (!fake) {
        std::fprintf(stderr, "%s: KWin does not offer its fake input to this program\n", argv[0]);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Nelvo tests", "A person's keyboard");
    wl_display_roundtrip(display);
    return nelvo::testkeys::serve(display, argv[1], argv[2], [](unsigned code, bool down) {
        org_kde_kwin_fake_input_keyboard_key(fake, code - 8, down ? 1 : 0);
    });
}
