#include "core/settings/SettingsView.h"

#include "core/Permissions.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"

namespace nelvo {
namespace {

struct PaneRow {
    Pane pane;
    std::string_view raw, title, header;
};

constexpr std::array<PaneRow, 6> kPanes{{
    {Pane::general, "general", "General",
     "The key you hold, and what Nelvo does with what you said."},
    {Pane::placement, "placement", "Placement",
     "Where Nelvo appears while you dictate. It is not on screen the rest of the time."},
    {Pane::languages, "languages", "Languages",
     "Every language you pick listens to the same audio. The most confident result wins."},
    {Pane::vocabulary, "vocabulary", "Vocabulary",
     "Words Nelvo should expect, and mistakes it should stop making."},
    {Pane::stats, "stats", "Stats", "How much you have said, and what it would have cost to type."},
    {Pane::history, "history", "History",
     "Everything you have dictated. Nothing here has left this computer."},
}};

const PaneRow& row(Pane pane) {
    return kPanes[static_cast<std::size_t>(pane)];
}

}  // namespace

std::string_view rawValue(Pane pane) {
    return row(pane).raw;
}
std::string_view title(Pane pane) {
    return row(pane).title;
}
std::string_view headerLine(Pane pane) {
    return row(pane).header;
}

std::optional<Pane> paneFromRaw(std::string_view raw) {
    for (const auto& r : kPanes) {
        if (r.raw == raw) return r.pane;
    }
    return std::nullopt;
}

SettingsView::SettingsView(Settings& settings, Permissions& permissions)
    : settings_(settings), permissions_(permissions), appearance_(settings.appearance()) {
    refreshPermissions();
    showPane_ = NotificationCenter::shared().observe(
        Notifications::nelvoShowPane, [this](const std::optional<std::string>& object) {
            if (!object) return;
            if (auto pane = paneFromRaw(*object)) select(*pane);
        });
    appearanceChanged_ = NotificationCenter::shared().observe(
        Notifications::nelvoAppearanceChanged, [this](const std::optional<std::string>&) {
            appearance_ = settings_.appearance();
            changed.emit();
        });
}

void SettingsView::select(Pane pane) {
    if (pane_ == pane) return;
    pane_ = pane;
    changed.emit();
}

SettingsView::Scheme SettingsView::scheme(std::string_view appearance) {
    if (appearance == "light") return Scheme::light;
    if (appearance == "dark") return Scheme::dark;
    return Scheme::system;
}

void SettingsView::refreshPermissions() {
    accessibility_ = permissions_.accessibilityGranted();
    microphone_ = permissions_.microphoneGranted();
    changed.emit();
}

}  // namespace nelvo
