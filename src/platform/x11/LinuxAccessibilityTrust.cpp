#include "platform/x11/LinuxAccessibilityTrust.h"

#include <systemd/sd-bus.h>

#include "platform/x11/X11Keyboard.h"

namespace nelvo {

std::optional<bool> LinuxAccessibilityTrust::busEnabled() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    int enabled = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                        "IsEnabled", &error, 'b', &enabled);
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    if (r < 0) return std::nullopt;
    return enabled != 0;
}

LinuxAccessibilityTrust::LinuxAccessibilityTrust(std::function<bool()> inputOffered,
                                                 std::function<std::vector<std::string>()> missing)
    : inputOffered_(inputOffered ? std::move(inputOffered)
                                 : std::function<bool()>(&X11KeyboardTap::serverOffersInput)),
      missing_(std::move(missing)) {}

bool LinuxAccessibilityTrust::isTrusted() {
    // On X11 the hotkey's tap answers the same (X11KeyboardTap::isTrusted).
    return inputOffered_() && busEnabled().value_or(false);
}

bool LinuxAccessibilityTrust::request() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_set_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                            &error, "b", 1);
        sd_bus_error_free(&error);
        sd_bus_unref(bus);
    }
    return isTrusted();
}

}  // namespace nelvo
