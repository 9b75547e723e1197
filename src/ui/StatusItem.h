#pragma once

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "core/hud/MenuBarGlyph.h"
#include "support/Signal.h"
#include "transcription/ModelDownloads.h"

namespace nelvo {

class DictationController;
class Pasteboard;
class Settings;
class Updates;

/// The ink of the tray glyph, following the application's palette: the panel is drawn by the
/// desktop, and its colours are known only through the palette and the desktop's colour scheme.
class GlyphInk final : public QObject {
  public:
    explicit GlyphInk(std::function<void()> onChange);

    /// The ink for a panel drawn with `palette`: its text colour, or black or white when that
    /// colour would not stand out from the window colour.
    static QColor of(const QPalette& palette);
    QColor colour() const { return colour_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> onChange_;
    QColor colour_;
};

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
    /// The menu's first line. Where the session cannot see the key (`keySeen` false), it says
    /// what starts a dictation instead.
    static std::string statusLine(bool isReady, const std::optional<std::string>& lastError,
                                  std::string_view triggerLabel, bool keySeen = true);
    /// Whether the session lets Nelvo see the trigger key; asked at every refresh.
    void setKeySeen(std::function<bool()> keySeen) {
        keySeen_ = std::move(keySeen);
        refresh();
    }

    QMenu& menu() { return menu_; }
    /// The menu's first line, and its commands that a window can offer too (all but the one that
    /// opens the window).
    QAction* statusAction() { return status_; }
    /// A line under the status while a model downloads: what, how large, how far.
    void showDownloads(ModelDownloads& downloads);
    std::vector<QAction*> windowEntries() { return {copy_, fix_, check_, quit_}; }
    /// Whether the desktop shows tray items. The icon is made the first time one does: Qt picks
    /// the StatusNotifier protocol only when a host is there as the icon is made.
    void setHostPresent(bool present);
    void refresh();

  private:
    void copyLastDictation();
    void fixLastDictation();
    void drawGlyph();

    DictationController& controller_;
    Settings& settings_;
    Updates& updates_;
    Pasteboard& pasteboard_;
    Actions actions_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QAction* status_ = nullptr;
    QAction* download_ = nullptr;
    std::function<bool()> keySeen_;
    ModelDownloads* downloads_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* fix_ = nullptr;
    QAction* check_ = nullptr;
    QAction* quit_ = nullptr;
    std::optional<MenuBarGlyph::State> shownGlyph_;
    GlyphInk ink_{[this] { drawGlyph(); }};
    std::vector<Connection> connections_;
};

}  // namespace nelvo
