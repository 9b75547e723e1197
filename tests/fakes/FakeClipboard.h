#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/Collaborators.h"
#include "core/delivery/TextInjector.h"

namespace nelvo::testing {

/// Both selections in memory, and the plain-text copy on the clipboard proper that the menu and
/// the pill use, as the real clipboards offer both. `request` plays another application asking
/// for the data held; `owned` false plays another application taking the selection over.
class FakeClipboard final : public ClipboardContents, public Pasteboard {
  public:
    Task<std::optional<std::vector<Item>>> items(Selection which) override { co_return of(which); }
    void setText(const std::string& text, Selection which) override {
        if (refusesWrites) return;
        of(which) = std::vector<Item>{{{{"text/plain", text}}}};
        owned = true;
        ++ownWrites_[index(which)];
    }
    void write(const std::vector<Item>& i, Selection which) override {
        of(which) = i;
        ++writes;
        ++ownWrites_[index(which)];
    }
    bool holdsOwnContent(Selection) override { return owned; }
    std::uint64_t ownWrites(Selection which) const override { return ownWrites_[index(which)]; }
    void onDataRequested(std::function<void(Selection)> r) override { requested = std::move(r); }
    void setText(const std::string& text) override { setText(text, Selection::clipboard); }

    void request(Selection which = Selection::clipboard) { requested(which); }
    std::optional<std::vector<Item>>& of(Selection which) {
        return which == Selection::primary ? primary : held;
    }
    /// The clipboard proper's text, as a paste would take it.
    std::optional<std::string> text() const {
        if (!held || held->empty() || held->front().types.empty()) return std::nullopt;
        return held->front().types.front().second;
    }

    std::optional<std::vector<Item>> held;
    std::optional<std::vector<Item>> primary;
    std::function<void(Selection)> requested;
    bool owned = false;
    bool refusesWrites = false;  // a clipboard not set up yet, or gone
    int writes = 0;              // contents put back

  private:
    static std::size_t index(Selection which) { return which == Selection::primary ? 1 : 0; }
    std::uint64_t ownWrites_[2] = {0, 0};
};

}  // namespace nelvo::testing
