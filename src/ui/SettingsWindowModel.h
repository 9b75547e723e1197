#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

#include "core/settings/SettingsView.h"
#include "ui/GeneralModel.h"
#include "ui/PaneModels.h"
#include "ui/Theme.h"

namespace nelvo {

class Permissions;

/// The settings window for QML: the sidebar, the selected pane and its header, the appearance, the
/// permissions block, and one model per pane.
class SettingsWindowModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList panes READ panes CONSTANT)
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY changed)
    Q_PROPERTY(bool microphone READ microphone NOTIFY changed)
    Q_PROPERTY(QString permissionsReadOut READ permissionsReadOut NOTIFY changed)
    Q_PROPERTY(QString permissionsAdvice READ permissionsAdvice NOTIFY changed)
    Q_PROPERTY(QStringList permissionsButtons READ permissionsButtons NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(QObject* general READ general CONSTANT)
    Q_PROPERTY(QObject* placement READ placement CONSTANT)
    Q_PROPERTY(QObject* languages READ languages CONSTANT)
    Q_PROPERTY(QObject* vocabulary READ vocabulary CONSTANT)
    Q_PROPERTY(QObject* stats READ stats CONSTANT)
    Q_PROPERTY(QObject* history READ history CONSTANT)
    Q_PROPERTY(QObject* trayMenu READ trayMenu NOTIFY changed)

  public:
    struct Parts {
        MainLoop& loop;
        Settings& settings;
        Permissions& permissions;
        GeneralPane::Parts general;
        Updates& updates;
        std::function<void()> checkForUpdates;
        ModelStore& store;
        ModelDownloads& downloads;
        Database& database;
        Vocabulary& vocabulary;
        Pasteboard& pasteboard;
        /// Asks the user for a dictionary file copied from another computer; empty for none.
        std::function<QString()> pickDictionary;
        /// Opens the desktop's accessibility settings.
        std::function<void()> openAccessibilitySettings;
    };

    explicit SettingsWindowModel(Parts parts, QObject* parent = nullptr);
    ~SettingsWindowModel() override;

    QVariantList panes() const;
    QString pane() const;
    QString title() const;
    QString headerLine() const;
    bool accessibility() const { return view_.accessibility(); }
    bool microphone() const { return view_.microphone(); }
    QString permissionsReadOut() const;
    QString permissionsAdvice() const;
    QStringList permissionsButtons() const;
    QString version() const;
    QString footer() const;

    /// The window's look.
    Theme& theme() { return *theme_; }
    /// Positions of chips of `sizes` (a list of sizes) flowed into `width`: {positions, height}.
    Q_INVOKABLE QVariantMap flow(const QVariantList& sizes, double width, double spacing) const;

    QObject* general() { return general_.get(); }
    QObject* placement() { return placement_.get(); }
    QObject* languages() { return languages_.get(); }
    QObject* vocabulary() { return vocabulary_.get(); }
    QObject* stats() { return stats_.get(); }
    QObject* history() { return history_.get(); }
    /// The tray menu's commands, which the window offers when the desktop shows no tray items.
    QObject* trayMenu() { return trayMenu_; }
    void setTrayMenu(QObject* menu);

    Q_INVOKABLE void select(const QString& raw);
    /// The window was shown: the grants again, and the pane on screen as if shown anew.
    Q_INVOKABLE void windowShown();
    /// A button of the permissions block, by its label.
    Q_INVOKABLE void permissionsButton(const QString& label);

  Q_SIGNALS:
    void changed();

  private:
    Parts parts_;
    SettingsView view_;
    std::unique_ptr<Theme> theme_;
    std::unique_ptr<GeneralModel> general_;
    std::unique_ptr<PlacementModel> placement_;
    std::unique_ptr<LanguagesModel> languages_;
    std::unique_ptr<VocabularyModel> vocabulary_;
    std::unique_ptr<StatsModel> stats_;
    std::unique_ptr<HistoryModel> history_;
    QObject* trayMenu_ = nullptr;
    Connection viewChanged_;
};

}  // namespace nelvo
