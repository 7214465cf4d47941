/*
 * Keeps one record and one running animation for each floating emoji and draws them all in a
 * single widget. show() starts an animation from 0 to 1, each step of which asks for a repaint,
 * and paintEvent() turns its current value into height, size and opacity. When the animation
 * finishes, remove() drops the record with it.
 */
#include "features/calls/FloatingReactions.h"

#include "AppScope.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QRandomGenerator>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>

namespace FloatingReactionsLook {
constexpr int kEmoji = 48;
constexpr double kLeftFraction = 0.15;
constexpr double kFractionSpan = 0.7;

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
} // namespace FloatingReactionsLook

FloatingReactions::FloatingReactions(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("call-floating-reactions"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

void FloatingReactions::show(const QString &emoji)
{
    using namespace FloatingReactionsLook;
    // Records stand in order of appearance, so the first is the oldest.
    if (m_records.size() >= kMost)
        remove(m_records.first().id);
    Record record{emoji, m_nextId++, kLeftFraction + kFractionSpan * m_random(), nullptr};
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kDurationMs);
    connect(animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The id is captured, not the position, because earlier removals shift positions in the list.
    connect(animation, &QVariantAnimation::finished, this, [this, id = record.id] { remove(id); });
    record.animation = animation;
    m_records.append(record);
    animation->start();
    update();
}

void FloatingReactions::remove(int id)
{
    const auto it =
        std::find_if(m_records.begin(), m_records.end(), [id](const Record &r) { return r.id == id; });
    if (it == m_records.end())
        return;
    it->animation->stop();
    // remove() can run inside this animation's own finished signal, so the object must outlive the
    // call.
    it->animation->deleteLater();
    m_records.erase(it);
    update();
}

void FloatingReactions::paintEvent(QPaintEvent *)
{
    using namespace FloatingReactionsLook;
    QPainter painter(this);
    painter.setFont(AppTheme::font(kEmoji));
    static const QEasingCurve curve = easeOut();
    // With reduced motion an emoji neither rises nor grows; it still fades
    // out over its last second, so it goes at the same time.
    const bool still = ScreenConfig::reduceMotion(AppScope::serviceOf(this, &AppScope::settings));
    for (const Record &record : std::as_const(m_records)) {
        const double p = record.animation->currentValue().toDouble();
        const double t = still ? 0.0 : curve.valueForProgress(p);
        const double left = width() * record.fraction - kEmoji / 2.0;
        // In a widget 800 high the bottom edge goes from 660 at t = 0 up to 300 at t = 1.
        const double bottom = height() - (140 + 0.45 * height() * t);
        const QRectF box(left, bottom - kEmoji * 1.25, kEmoji * 1.25, kEmoji * 1.25);
        painter.save();
        // Uses the plain progress, not the eased one: 0.25 gives 1.5, cut to 1, and 0.75 gives
        // 0.5.
        painter.setOpacity(std::clamp(2 - 2 * p, 0.0, 1.0));
        // Scaling around the box's centre keeps the emoji from drifting as it grows from 0.8 to
        // 1.4.
        painter.translate(box.center());
        painter.scale(0.8 + 0.6 * t, 0.8 + 0.6 * t);
        painter.translate(-box.center());
        painter.drawText(box, Qt::AlignCenter, record.emoji);
        painter.restore();
    }
}
