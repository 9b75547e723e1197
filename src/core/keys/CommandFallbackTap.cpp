#include "core/keys/CommandFallbackTap.h"

#include "support/Log.h"

namespace nelvo {

bool CommandFallbackTap::tryInner() {
    if (innerInstalled_ || !inner_ || !handler_ || !inner_->isTrusted()) return innerInstalled_;
    innerInstalled_ = inner_->install(handler_);
    if (innerInstalled_) Log::info("hotkey: the session's trigger source sees the key");
    return innerInstalled_;
}

bool CommandFallbackTap::install(Handler handler) {
    handler_ = std::move(handler);
    if (!tryInner()) {
        Log::info(
            "hotkey: this session cannot see the trigger key — dictation starts with "
            "\"nelvo --toggle\"");
    }
    return true;
}

void CommandFallbackTap::uninstall() {
    if (innerInstalled_) inner_->uninstall();
    innerInstalled_ = false;
    handler_ = nullptr;
}

void CommandFallbackTap::reenable() {
    if (innerInstalled_) inner_->reenable();
}

void CommandFallbackTap::setTrigger(std::uint16_t keyCode) {
    if (!inner_) return;
    inner_->setTrigger(keyCode);
    tryInner();
}

}  // namespace nelvo
