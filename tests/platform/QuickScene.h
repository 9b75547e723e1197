#pragma once

// Driving a Qt Quick window in the offscreen window tests: letting it settle, walking its scene and
// clicking an item as the mouse would.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nelvo::testing {

inline void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QTest::qWait(20);
}

// Every item of the window's scene, in the visual tree (a scroll view's content and the popups'
// overlay are not where QObject parenthood would look), parents before their children.
inline QList<QQuickItem*> sceneItems(QQuickWindow* window) {
    QQuickItem* root = window->contentItem();
    while (root->parentItem()) root = root->parentItem();
    QList<QQuickItem*> out{root};
    for (qsizetype i = 0; i < out.size(); ++i) out << out[i]->childItems();
    return out;
}

inline void clickCentre(QQuickWindow* window, QQuickItem* target) {
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    settle();
}

}  // namespace nelvo::testing
