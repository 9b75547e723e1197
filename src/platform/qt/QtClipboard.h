#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

#include "core/controller/Collaborators.h"
#include "core/delivery/TextInjector.h"
#include "runtime/Worker.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace nelvo {

/// The desktop's selections (the X CLIPBOARD, and PRIMARY for xterm) through Qt: every target
/// with its data is read and written back, so a paste can put back exactly what was there. The
/// requests for the data Nelvo holds that come from the application in front (the one pasted
/// into) are watched, so that a paste's restore follows the target's taking of the text. Main
/// thread.
class QtClipboard final : public ClipboardContents,
                          public Pasteboard,
                          private QAbstractNativeEventFilter {
  public:
    /// What another application holds on a selection, read where waiting for it is harmless
    /// (on `worker`); none when it could not be read.
    using OutsideReader = std::function<std::optional<std::vector<Item>>(Selection)>;
    QtClipboard(MainLoop& loop, Worker& worker, OutsideReader readOutside);
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    Task<std::optional<std::vector<Item>>> items(Selection which) override;
    /// What the selection holds when Nelvo holds it itself, read in this process.
    std::optional<std::vector<Item>> ownItems(Selection which);
    void setText(const std::string& text, Selection which) override;
    void write(const std::vector<Item>& items, Selection which) override;
    bool holdsOwnContent(Selection which) override;
    std::uint64_t ownWrites(Selection which) const override;
    void onDataRequested(std::function<void(Selection)> requested) override;

    /// The clipboard proper, as the menu's and the pill's copies use it.
    void setText(const std::string& text) override { setText(text, Selection::clipboard); }

  private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    /// The client of the active window; 0 when unknown.
    unsigned activeClient();

    MainLoop& loop_;
    Worker& worker_;
    OutsideReader readOutside_;
    std::function<void(Selection)> requested_;
    xcb_connection_t* connection_ = nullptr;
    unsigned clipboardAtom_ = 0;
    unsigned targetsAtom_ = 0;
    unsigned activeWindowAtom_ = 0;
    unsigned idMask_ = 0;
    unsigned targetClient_ = 0;  // whose requests mean a paste took the text
    bool taking_ = false;        // the target has asked for the text since it was put there
    std::uint64_t ownWrites_[2] = {0, 0};  // the clipboard's, the primary selection's
};

}  // namespace nelvo
