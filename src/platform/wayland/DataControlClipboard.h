#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/controller/Collaborators.h"
#include "core/delivery/TextInjector.h"
#include "runtime/MainLoop.h"
#include "runtime/Worker.h"

namespace nelvo {

/// The Wayland clipboard and primary selection through wlr-data-control (sway, the other wlroots
/// compositors, KDE): read and written without a window of Nelvo's own and without the focus.
/// Every type of a selection is read with its data and written back, so a paste can put back
/// exactly what was there.
///
/// A connection of its own to the compositor, read on a thread of its own; what the main thread
/// must know comes back to it through the loop. Another application's data comes through pipes
/// that it writes, read on `worker` and given up on after a second. A request from the compositor
/// for data Nelvo holds (an application took the paste) is answered on the reading thread and
/// reported on the main thread.
class DataControlClipboard final : public ClipboardContents, public Pasteboard {
  public:
    DataControlClipboard(MainLoop& loop, Worker& worker);
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    /// There is a compositor, and it has not (yet) said that it offers no data control. The
    /// set-up goes on on a thread of its own; until it is done nothing is read or written.
    bool isAvailable() const;
    /// The compositor offers data control for a seat, and it is set up.
    bool isReady() const;
    /// Why not, when not available.
    const std::string& problem() const { return problem_; }

    Task<std::optional<std::vector<Item>>> items(Selection which) override;
    void setText(const std::string& text, Selection which) override;
    void write(const std::vector<Item>& items, Selection which) override;
    bool holdsOwnContent(Selection which) override;
    std::uint64_t ownWrites(Selection which) const override;
    void onDataRequested(std::function<void(Selection)> requested) override;

    /// The clipboard proper, as the menu's and the pill's copies use it.
    void setText(const std::string& text) override { setText(text, Selection::clipboard); }

  private:
    struct Shared;
    bool setUp();
    void read();

    MainLoop& loop_;
    Worker& worker_;
    std::shared_ptr<Shared> shared_;
    std::thread reader_;
    std::string problem_;
    std::function<void(Selection)> requested_;
    std::uint64_t ownWrites_[2] = {0, 0};  // main thread; the clipboard's, the primary's
    Lifetime lifetime_;
};

}  // namespace nelvo
