#include "ui/ReducedMotion.h"

#include <QProcess>
#include <QSettings>
#include <QString>

#include "support/Paths.h"

namespace nelvo {

bool desktopReducesMotion() {
    static const bool reduced = [] {
        QProcess gsettings;
        gsettings.start(QStringLiteral("gsettings"),
                        {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")});
        if (gsettings.waitForFinished(500) && gsettings.exitCode() == 0 &&
            gsettings.readAllStandardOutput().trimmed() == "false") {
            return true;
        }
        QSettings kde(QString::fromStdString((Paths::configHome() / "kdeglobals").string()),
                      QSettings::IniFormat);
        return kde.value(QStringLiteral("KDE/AnimationDurationFactor"), 1).toDouble() == 0;
    }();
    return reduced;
}

}  // namespace nelvo
