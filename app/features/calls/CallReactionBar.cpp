/*
 * Builds a sideways-scrolling row of buttons from one fixed emoji list and reports a click through
 * picked, leaving the sending to whoever listens. The scroll area's own background is transparent,
 * so that the pill painted on the viewport shows behind the buttons.
 */
#include "features/calls/CallReactionBar.h"

#include "widgets/frame/SidewaysWheel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

const QStringList &CallReactionBar::emoji()
{
    static const QStringList list{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                  QStringLiteral("😮"), QStringLiteral("😢"),      QStringLiteral("👏"),
                                  QStringLiteral("🔥"), QStringLiteral("🎉")};
    return list;
}

CallReactionBar::CallReactionBar(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("call-reaction-bar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(56);
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(2);
    // This stretch and the one after the loop centre the buttons when there is width to spare.
    layout->addStretch();
    for (const QString &one : emoji()) {
        auto *button = new QToolButton(row);
        button->setText(one);
        button->setFont(AppTheme::font(26));
        button->setAutoRaise(true);
        button->setFixedSize(48, 48);
        button->setToolTip(QStringLiteral("React ") + one);
        button->setAccessibleName(QStringLiteral("React ") + one);
        button->setCursor(Qt::PointingHandCursor);
        // The emoji is captured by value, as the loop is long over when a click comes.
        connect(button, &QToolButton::clicked, this, [this, one] { emit picked(one); });
        layout->addWidget(button);
    }
    layout->addStretch();
    setWidget(row);
    // Too narrow for every emoji, it scrolls sideways under a plain wheel too.
    SidewaysWheel::install(this);
}

void CallReactionBar::paintEvent(QPaintEvent *event)
{
    // A scroll area's paint events are for its viewport, so the painter opens there and not on the
    // bar itself.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 138));
    // The radius is half the fixed height of 56, which makes the ends half circles.
    painter.drawRoundedRect(viewport()->rect(), 28, 28);
    QScrollArea::paintEvent(event);
}
