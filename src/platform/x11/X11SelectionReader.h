#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/delivery/TextInjector.h"

struct _XDisplay;

namespace nelvo {

/// Reads what another application holds on an X selection, every target with its data, over a
/// connection of its own: for a worker thread, since the owner may be slow or frozen. Each
/// request waits at most the time-out given; large data arrives in increments as the owner sends
/// it.
class X11SelectionReader {
  public:
    X11SelectionReader();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    /// Every target of the selection with its data; an empty list when nobody holds it; none when
    /// the owner did not answer in time (or there is no X server).
    std::optional<std::vector<ClipboardContents::Item>> read(ClipboardContents::Selection which,
                                                             std::chrono::milliseconds timeout);

  private:
    std::optional<std::string> convert(unsigned long selection, unsigned long target,
                                       std::chrono::steady_clock::time_point deadline);
    bool waitFor(int type, std::chrono::steady_clock::time_point deadline, void* event);

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long property_ = 0;
};

}  // namespace nelvo
