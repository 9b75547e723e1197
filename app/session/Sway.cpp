#include <cstdlib>

#include "platform/sway/SwayIpcTap.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "session/SessionAdapters.h"
#include "support/Log.h"

namespace nelvo {

void addDataControlClipboard(SessionParts& parts, const SessionContext& context) {
    if (parts.clipboard) return;
    auto clipboard = std::make_shared<DataControlClipboard>(context.loop, context.clipboardWorker);
    if (!clipboard->isAvailable()) {
        Log::info("wlr-data-control: " + clipboard->problem());
        return;
    }
    parts.clipboard = clipboard;
    parts.pasteboard = clipboard;
    parts.clipboardName = "wlr-data-control";
}

// sway and the other wlroots compositors: the virtual keyboard types any character exactly, the
// clipboard is reached through data control, and sway's own bindings (over its IPC socket) see
// the trigger.
void addSwayParts(SessionParts& parts, const SessionContext& context) {
    if (!parts.keys) {
        auto keyboard = std::make_unique<WaylandVirtualKeyboard>();
        if (keyboard->isAvailable()) {
            parts.keys = std::move(keyboard);
            parts.keysName = "Wayland virtual keyboard";
        } else {
            Log::info("Wayland virtual keyboard: " + keyboard->problem());
        }
    }
    addDataControlClipboard(parts, context);
    if (!parts.tap) {
        const char* socket = std::getenv("SWAYSOCK");
        if (!socket || !*socket) {
            Log::info("sway IPC: SWAYSOCK is not set");
        } else if (auto tap = std::make_unique<SwayIpcTap>(context.loop, socket);
                   !tap->isTrusted()) {
            Log::info("sway IPC: no answer on " + std::string(socket));
        } else {
            parts.tap = std::move(tap);
            parts.tapName = "sway IPC";
        }
    }
}

}  // namespace nelvo
