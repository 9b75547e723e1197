#pragma once

#include "core/keys/HotkeyMonitor.h"

namespace nelvo {

/// The session's trigger source where the session may not see the chosen key: while it cannot,
/// the tap installs without it and dictation is started by `nelvo --toggle` (the key comes back
/// when the trigger is changed to one the source can see).
class CommandFallbackTap final : public KeyboardTap {
  public:
    explicit CommandFallbackTap(KeyboardTap* inner) : inner_(inner) {}
    bool isTrusted() override { return true; }
    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override;
    void setTrigger(std::uint16_t keyCode) override;
    /// Whether the session's own source sees the key; otherwise only the command starts a
    /// dictation.
    bool seesKey() const { return innerInstalled_; }

  private:
    bool tryInner();
    KeyboardTap* inner_;
    Handler handler_;
    bool innerInstalled_ = false;
};

}  // namespace nelvo
