#pragma once

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <vector>

#include "core/hud/MenuBarGlyph.h"
#include "support/Signal.h"

namespace nelvo {

class DictationController;
class Pasteboard;
class Settings;
class Updates;

/// The tray item: an icon that follows the dictation state and the menu of commands.
class StatusItem {
  public:
    struct Actions {
        std::function<void()> openDiagnostics;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    StatusItem(DictationController& controller, Settings& settings, Updates& updates,
               Pasteboard& pasteboard, Actions actions);

    /// The icon of a state: the two shapes filled with `colour`, at `scale` pixels a point.
    static QImage glyphImage(MenuBarGlyph::State state, const QColor& colour, qreal scale = 1);
    /// The menu's first line.
    static std::string statusLine(bool isReady, const std::optional<std::string>& lastError,
                                  std::string_view triggerLabel);

    QMenu& menu() { return menu_; }
    QSystemTrayIcon& tray() { return tray_; }
    void refresh();

  private:
    void copyLastDictation();
    void fixLastDictation();

    DictationController& controller_;
    Settings& settings_;
    Updates& updates_;
    Pasteboard& pasteboard_;
    Actions actions_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QAction* status_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* fix_ = nullptr;
    QAction* check_ = nullptr;
    std::optional<MenuBarGlyph::State> shownGlyph_;
    std::vector<Connection> connections_;
};

}  // namespace nelvo
