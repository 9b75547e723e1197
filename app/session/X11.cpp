#include "platform/x11/X11Keyboard.h"
#include "session/SessionAdapters.h"

namespace nelvo {

void addX11Parts(SessionParts& parts, const SessionContext& context) {
    if (!parts.tap) {
        parts.tap = std::make_unique<X11KeyboardTap>(context.loop);
        parts.tapName = "XInput2";
    }
    if (!parts.keys) {
        parts.keys = std::make_unique<XTestKeySynthesizer>();
        parts.keysName = "XTest";
    }
}

}  // namespace nelvo
