#include "widgets/frame/TransitionOverlay.h"

#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStackedWidget>

#include <algorithm>

namespace {

const QString kName = QStringLiteral("transition-overlay");

QEasingCurve fastOutSlowIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
    return curve;
}

// Draws a picture scaled about the centre of the box, at an opacity.
void drawScaled(QPainter &painter, const QRect &box, const QPixmap &picture, qreal scale, qreal opacity)
{
    if (picture.isNull() || opacity <= 0)
        return;
    painter.save();
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    const QPointF centre = QRectF(box).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(box, picture);
    painter.restore();
}

} // namespace

TransitionOverlay *TransitionOverlay::zoom(QWidget *over, QPixmap before, bool forward)
{
    return new TransitionOverlay(over, std::move(before), Kind::Zoom, forward);
}

TransitionOverlay *TransitionOverlay::blend(QWidget *over, QPixmap before)
{
    return new TransitionOverlay(over, std::move(before), Kind::Blend, true);
}

TransitionOverlay *TransitionOverlay::running(const QWidget *over)
{
    return over ? over->findChild<TransitionOverlay *>(kName, Qt::FindDirectChildrenOnly) : nullptr;
}

TransitionOverlay::TransitionOverlay(QWidget *over, QPixmap before, Kind kind, bool forward)
    : QWidget(over), m_kind(kind), m_forward(forward), m_before(std::move(before))
{
    // A change during a transition starts from what shows now, not from the
    // end of the earlier one.
    if (TransitionOverlay *earlier = running(over))
        earlier->finish();
    setObjectName(kName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(over->rect());
    over->installEventFilter(this);
    m_progress = new QVariantAnimation(this);
    m_progress->setStartValue(0.0);
    m_progress->setEndValue(1.0);
    m_progress->setDuration(kind == Kind::Zoom ? kPageMs : kBlendMs);
    if (kind == Kind::Zoom)
        m_progress->setEasingCurve(fastOutSlowIn());
    connect(m_progress, &QVariantAnimation::valueChanged, this, [this] {
        takeLivePicture();
        update();
    });
    connect(m_progress, &QVariantAnimation::finished, this, &TransitionOverlay::finish);
    takeLivePicture();
    raise();
    show();
    m_progress->start();
}

void TransitionOverlay::finish()
{
    m_progress->stop();
    hide();
    setObjectName(QString());
    deleteLater();
}

void TransitionOverlay::takeLivePicture()
{
    if (m_kind != Kind::Zoom)
        return;
    // The new page keeps drawing itself (a spinner turns, a list fills in)
    // while it zooms in.
    auto *stack = qobject_cast<QStackedWidget *>(parentWidget());
    QWidget *page = stack ? stack->currentWidget() : nullptr;
    if (!page)
        return;
    // A page just pushed gets its size when the stack lays it out.
    if (page->size() != stack->contentsRect().size() && stack->layout())
        stack->layout()->activate();
    m_live = page->grab();
}

bool TransitionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TransitionOverlay::paintEvent(QPaintEvent *)
{
    const qreal t = m_progress->currentValue().toReal();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_kind == Kind::Blend) {
        drawScaled(painter, rect(), m_before, 1.0, 1.0 - t);
        return;
    }
    painter.fillRect(rect(), colors().background);
    if (m_forward) {
        // The old page backs away as the new one comes up from a little smaller.
        drawScaled(painter, rect(), m_before, 1.0 + 0.05 * t, 1.0 - t);
        drawScaled(painter, rect(), m_live, 0.85 + 0.15 * t, t);
    } else {
        // The page below comes back from a little larger as the old one shrinks away.
        drawScaled(painter, rect(), m_live, 1.05 - 0.05 * t, t);
        drawScaled(painter, rect(), m_before, 1.0 - 0.1 * t, 1.0 - t);
    }
}
