#include "platform/evdev/EvdevKeyboardTap.h"
#include "platform/evdev/UinputKeySynthesizer.h"
#include "session/SessionAdapters.h"
#include "support/Log.h"

namespace nelvo {

void addInputDeviceParts(SessionParts& parts, const SessionContext& context, bool tap, bool keys) {
    if (tap && !parts.tap) {
        const auto access = EvdevKeyboardTap::access();
        if (access.readable) {
            parts.tap =
                std::make_unique<EvdevKeyboardTap>(context.loop, std::make_shared<HeldKeys>());
            parts.tapName = "evdev";
        } else {
            Log::info("evdev: " + access.reason);
        }
    }
    if (keys && !parts.keys) {
        std::string whyNot;
        std::unique_ptr<UinputKeySynthesizer> synthesizer;
        if (UinputKeySynthesizer::writable(whyNot)) {
            // The typing waits for the modifiers the tap sees go up; without the tap it cannot.
            auto* evdev = dynamic_cast<EvdevKeyboardTap*>(parts.tap.get());
            synthesizer =
                UinputKeySynthesizer::create(evdev ? evdev->heldKeys() : nullptr,
                                             XkbNames::fromSession(), whyNot, parts.activeLayout);
        }
        if (synthesizer) {
            // A trigger that acts alone (Alt, Super) is kept company by this keyboard.
            if (auto* evdev = dynamic_cast<EvdevKeyboardTap*>(parts.tap.get()))
                evdev->setCompanion(synthesizer->companion());
            parts.keys = std::move(synthesizer);
            parts.keysName = "uinput";
        } else {
            Log::info("uinput: " + whyNot);
        }
    }
}

}  // namespace nelvo
