#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

// Shows and hides one widget by fading it over a fixed time. A widget fading
// out takes no pointer input (what lies under it gets the clicks) and is
// hidden once it has faded; with animations off (reduced motion) it shows or
// hides at once. While fully shown its opacity effect is off, so it paints
// as it would without one.
class WidgetFade : public QObject {
    Q_OBJECT
public:
    WidgetFade(QWidget *widget, int durationMs);

    // Fades towards shown or hidden; the same wish again changes nothing.
    void setShown(bool shown);
    bool shown() const { return m_shown; }
    double opacity() const;
    bool running() const;

private:
    void apply(double opacity);
    void takeInput(bool take);
    void settle();

    QPointer<QWidget> m_widget;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QVariantAnimation *m_fade = nullptr;
    bool m_shown;
    // The widgets this made transparent for the pointer while fading out.
    QList<QPointer<QWidget>> m_passed;
};
