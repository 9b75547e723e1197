#include "ui/HUDPanel.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "core/hud/HUDState.h"
#include "support/Settings.h"
#include "ui/HUDModel.h"
#include "ui/ReducedMotion.h"

namespace nelvo {

HUDPanel::HUDPanel(Settings& settings, CaretLocation& caret) : settings_(settings), caret_(caret) {}

void HUDPanel::setNotice(std::string notice) {
    if (notice == notice_) return;
    notice_ = std::move(notice);
    if (model_) model_->setNotice(QString::fromStdString(notice_));
    if (view_ && view_->isVisible()) layoutChanged();
}

void HUDPanel::attach(HUDState& state) {
    state_ = &state;
    state.onDismiss = guarded(lifetime_.watch(), [this] {
        state_->setPhase(HUDState::Phase::idle());
        if (view_) view_->hide();
    });
}

PlacementRect HUDPanel::toPlacement(const QRect& r, int primaryHeight) {
    return {static_cast<double>(r.x()), static_cast<double>(primaryHeight - (r.y() + r.height())),
            static_cast<double>(r.width()), static_cast<double>(r.height())};
}

QRect HUDPanel::toQt(const PlacementRect& r, int primaryHeight) {
    const int width = static_cast<int>(std::lround(r.width));
    const int height = static_cast<int>(std::lround(r.height));
    return {static_cast<int>(std::lround(r.x)),
            primaryHeight - static_cast<int>(std::lround(r.y)) - height, width, height};
}

void HUDPanel::build() {
    if (view_ || !state_) return;
    view_ = std::make_unique<QQuickView>();
    model_ = new HUDModel(*state_, settings_, desktopReducesMotion(), view_.get());
    model_->setNotice(QString::fromStdString(notice_));
    // Outside the window manager's care (override-redirect): above full-screen windows, on
    // every workspace, and never given the focus. Each showing raises it again.
    view_->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus | Qt::Tool | Qt::X11BypassWindowManagerHint);
    view_->setProperty("_q_showWithoutActivating", true);
    view_->setColor(Qt::transparent);
    view_->setTitle(QStringLiteral("Nelvo"));
    view_->rootContext()->setContextProperty(QStringLiteral("hud"), model_);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setSource(QUrl(QStringLiteral("qrc:/nelvo/ui/HUDView.qml")));
    view_->resize(static_cast<int>(PillGeometry::base.width),
                  static_cast<int>(PillGeometry::base.height));
    QObject::connect(model_, &HUDModel::contentChanged, view_.get(), [this] { layoutChanged(); });
}

std::vector<QScreen*> HUDPanel::monitors() {
    std::vector<QScreen*> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return out;
    out.push_back(primary);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) out.push_back(screen);
    }
    return out;
}

std::vector<DesktopRect> HUDPanel::frames(const std::vector<QScreen*>& monitors) {
    std::vector<DesktopRect> out;
    for (QScreen* screen : monitors) {
        const QRect g = screen->geometry();
        out.push_back({static_cast<double>(g.x()), static_cast<double>(g.y()),
                       static_cast<double>(g.width()), static_cast<double>(g.height())});
    }
    return out;
}

void HUDPanel::resizeToFit() {
    if (!view_) return;
    const auto screens = monitors();
    QQuickItem* root = view_->rootObject();
    if (screens.empty() || !root || !model_) return;
    // The monitor the user works on: the focused window's, else the pointer's, else the primary.
    // A caret found with no focused window known stands for the window.
    const int primaryHeight = screens.front()->geometry().height();
    auto place = caret_.workPlace();
    if (auto point = caret_.caret(); point && !place.window)
        place.window = DesktopRect{point->x, primaryHeight - point->y, 1, 1};
    QScreen* screen = screens[workScreen(frames(screens), place)];
    view_->setFlag(Qt::WindowTransparentForInput, !model_->acceptsClicks());
    const PlacementSize size{
        std::max(PillGeometry::base.width, std::ceil(root->implicitWidth())),
        std::max(PillGeometry::base.height, std::ceil(root->implicitHeight()))};
    std::optional<PlacementPoint> caret;
    if (auto point = caret_.caret()) caret = PlacementPoint{point->x, point->y};
    const PlacementRect visible = toPlacement(screen->availableGeometry(), primaryHeight);
    view_->setGeometry(toQt(frame(settings_.hudPlacement(), size, visible, caret), primaryHeight));
}

void HUDPanel::orderFront() {
    if (!view_) return;
    view_->show();
    view_->raise();
}

void HUDPanel::orderOut() {
    if (view_) view_->hide();
}

void HUDPanel::layoutChanged() {
    if (!view_) return;
    resizeToFit();
    // Once more on the next turn, for a size the view settles after this call.
    QTimer::singleShot(0, view_.get(), guarded(lifetime_.watch(), [this] { resizeToFit(); }));
}

}  // namespace nelvo
