#pragma once

#include <QAction>
#include <QObject>
#include <QVariantList>
#include <vector>

namespace nelvo {

/// The tray menu's entries as the settings window offers them on a desktop that shows no tray
/// items: the same actions, with their texts and states.
class TrayMenuModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString advice READ advice CONSTANT)

  public:
    /// `status` is the menu's first line; `entries` the commands, in the menu's order.
    TrayMenuModel(QAction* status, std::vector<QAction*> entries, QObject* parent = nullptr);

    bool shown() const { return shown_; }
    void setShown(bool shown);
    QString status() const;
    /// Each entry as {"text", "enabled", "detail"}: the detail says why a greyed entry is greyed,
    /// where its action's status tip says it.
    QVariantList entries() const;
    /// How to get the tray icon on this desktop.
    QString advice() const;
    /// The advice for a desktop named as XDG_CURRENT_DESKTOP names it.
    static QString advice(const QString& desktop);

    Q_INVOKABLE void trigger(int index);

  Q_SIGNALS:
    void changed();

  private:
    QAction* status_;
    std::vector<QAction*> entries_;
    bool shown_ = false;
};

}  // namespace nelvo
