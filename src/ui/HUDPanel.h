#pragma once

#include <QPointer>
#include <QQuickView>
#include <memory>
#include <vector>

#include "core/controller/Collaborators.h"
#include "runtime/MainLoop.h"
#include "support/HUDPlacement.h"

class QScreen;

namespace nelvo {

class HUDModel;
class HUDState;
class Settings;

/// The pill's window: frameless, above every other window, never focused, sized to the view and
/// placed where the user chose. Clicks pass through it unless it shows buttons.
class HUDPanel final : public PillWindow {
  public:
    HUDPanel(Settings& settings, CaretLocation& caret);

    /// Binds the state the pill shows; its dismissal resets the phase and hides the window.
    void attach(HUDState& state);

    bool exists() const override { return view_ != nullptr; }
    void build() override;
    void resizeToFit() override;
    void orderFront() override;
    void orderOut() override;
    void layoutChanged() override;

    QQuickView* view() const { return view_.get(); }
    HUDModel* model() const { return model_; }
    /// A short line the small pill shows beside its eyes; empty for none.
    void setNotice(std::string notice);

    /// The desktop's visible frame of the primary screen in the pill's coordinates (origin at
    /// the bottom left of the primary screen, y upward), and back: the one place the two meet.
    static PlacementRect toPlacement(const QRect& qtRect, int primaryHeight);
    static QRect toQt(const PlacementRect& rect, int primaryHeight);
    /// The monitors, the primary first, as `workScreen` takes them; none without a screen.
    static std::vector<QScreen*> monitors();
    static std::vector<DesktopRect> frames(const std::vector<QScreen*>& monitors);

  private:
    Settings& settings_;
    CaretLocation& caret_;
    HUDState* state_ = nullptr;
    HUDModel* model_ = nullptr;
    std::string notice_;
    std::unique_ptr<QQuickView> view_;
    Lifetime lifetime_;
};

}  // namespace nelvo
