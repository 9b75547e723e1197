#include "ui/Theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "core/Onboarding.h"
#include "core/settings/SettingsView.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "ui/ReducedMotion.h"

namespace nelvo {

Theme::Theme(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    appearanceChanged_ = NotificationCenter::shared().observe(
        Notifications::nelvoAppearanceChanged,
        [this](const std::optional<std::string>&) { Q_EMIT changed(); });
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // The desktop's palette matters only while the appearance follows it.
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange &&
        SettingsView::scheme(settings_.appearance()) == SettingsView::Scheme::system) {
        Q_EMIT changed();
    }
    return QObject::eventFilter(watched, event);
}

bool Theme::dark() const {
    switch (SettingsView::scheme(settings_.appearance())) {
        case SettingsView::Scheme::light:
            return false;
        case SettingsView::Scheme::dark:
            return true;
        case SettingsView::Scheme::system:
            break;
    }
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QVariantMap Theme::colors() const {
    struct Palette {
        const char *window, *sidebar, *card, *field, *text, *secondary, *rule, *accent, *accentText,
            *fault, *selection, *hover, *pill;
    };
    static constexpr Palette light{"#f5f5f7", "#ebebee", "#ffffff", "#ffffff", "#1b1d1f",
                                   "#62666d", "#d9dadd", "#2f6fde", "#ffffff", "#c9372c",
                                   "#dde6f7", "#e2e3e7", "#1b1d1f"};
    static constexpr Palette night{"#1e1f22", "#26272b", "#2b2d31", "#1b1c1f", "#e6e8ea",
                                   "#9da1a9", "#3b3d42", "#5b8ff0", "#ffffff", "#ef6b61",
                                   "#33405a", "#303238", "#e6e8ea"};
    const Palette& p = dark() ? night : light;
    auto c = [](const char* hex) { return QVariant(QColor(QLatin1String(hex))); };
    return {{"window", c(p.window)}, {"sidebar", c(p.sidebar)},     {"card", c(p.card)},
            {"field", c(p.field)},   {"text", c(p.text)},           {"secondary", c(p.secondary)},
            {"rule", c(p.rule)},     {"accent", c(p.accent)},       {"accentText", c(p.accentText)},
            {"fault", c(p.fault)},   {"selection", c(p.selection)}, {"hover", c(p.hover)},
            {"pill", c(p.pill)}};
}

bool Theme::reduceMotion() const {
    return desktopReducesMotion();
}

QVariantMap Theme::mark(double height, double seconds) const {
    const auto e = NelvoMark::eyes(height, seconds, desktopReducesMotion());
    return {{"frameWidth", e.frameWidth}, {"eyeWidth", e.eyeWidth}, {"eyeHeight", e.eyeHeight},
            {"radius", e.radius},         {"gap", e.gap},           {"offset", e.offset}};
}

}  // namespace nelvo
