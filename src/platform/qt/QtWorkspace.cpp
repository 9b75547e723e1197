#include "platform/qt/QtWorkspace.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>

namespace nelvo {

QtWorkspace::QtWorkspace(std::function<FrontmostApplication()> frontmost)
    : frontmost_(std::move(frontmost)) {}

FrontmostApplication QtWorkspace::frontmostApplication() {
    return frontmost_ ? frontmost_() : FrontmostApplication{};
}

Duration QtWorkspace::doubleClickInterval() {
    int ms = QGuiApplication::styleHints()
                 ? QGuiApplication::styleHints()->mouseDoubleClickInterval()
                 : 400;
    return std::chrono::milliseconds(ms);
}

namespace {

std::vector<std::string> firstInstalled(const std::vector<std::vector<std::string>>& panels) {
    for (const auto& panel : panels) {
        if (!QStandardPaths::findExecutable(QString::fromStdString(panel.front())).isEmpty())
            return panel;
    }
    return {};
}

void start(const std::vector<std::string>& command) {
    if (command.empty())
        return;  // no panel: nothing to open, as for a location that cannot be opened
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    QProcess::startDetached(QString::fromStdString(command.front()), arguments);
}

}  // namespace

std::vector<std::string> QtWorkspace::soundSettingsCommand() {
    return firstInstalled(
        {{"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol"}});
}

void QtWorkspace::openSoundSettings() {
    start(soundSettingsCommand());
}

void QtWorkspace::openAccessibilitySettings() {
    start(firstInstalled(
        {{"gnome-control-center", "universal-access"}, {"systemsettings", "kcm_access"}}));
}

void QtWorkspace::openKeyboardSettings() {
    start(
        firstInstalled({{"gnome-control-center", "keyboard"}, {"systemsettings", "kcm_keyboard"}}));
}

}  // namespace nelvo
