/*
 * Stores each overlay's layer as a property on the widget itself, so raise() can restore the order
 * from the parent's children without a separate list.
 */
#include "widgets/frame/OverlayOrder.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

constexpr const char *kLayerProperty = "kestranoOverlayLayer";

int layerOf(const QWidget *widget)
{
    // A widget without the property reads as 0, below both layers.
    return widget->property(kLayerProperty).toInt();
}

} // namespace

void OverlayOrder::raise(QWidget *overlay, Layer layer)
{
    overlay->setProperty(kLayerProperty, int(layer));
    overlay->raise();
    QWidget *parent = overlay->parentWidget();
    if (!parent)
        return;
    QList<QWidget *> higher;
    for (QObject *child : parent->children()) {
        auto *sibling = qobject_cast<QWidget *>(child);
        if (sibling && sibling != overlay && layerOf(sibling) > int(layer))
            higher.append(sibling);
    }
    // The lowest is raised first, so the highest ends on top. The list is gathered beforehand
    // because raising reorders the parent's children.
    std::stable_sort(higher.begin(), higher.end(),
                     [](const QWidget *a, const QWidget *b) { return layerOf(a) < layerOf(b); });
    for (QWidget *sibling : higher)
        sibling->raise();
}
