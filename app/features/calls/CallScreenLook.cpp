/*
 * Makes the labels, buttons and end view that the call screen is put together from, and chooses
 * the words and icon for how a call ended. endView builds the parts with icon and text still
 * empty, and showEnd fills them later from the call's phase, taking its words from endText. New
 * widgets get the parent passed in, which owns them from then on.
 */
#include "features/calls/CallScreenLook.h"

#include "services/calls/ActiveCall.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// Made on first use and shared after that; an alpha of 179 out of 255 is about 70 per cent opaque.
const QColor &CallScreenLook::dimWhite()
{
    static const QColor dim(255, 255, 255, 179);
    return dim;
}

QLabel *CallScreenLook::textLabel(QWidget *parent, int size, int weight, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setFont(AppTheme::font(size, weight));
    // HexArgb puts the alpha into the colour's name, so the opacity carries over into the style
    // sheet: dimWhite becomes #b3ffffff.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

QToolButton *CallScreenLook::roundIconButton(QWidget *parent, const QString &objectName,
                                             const QString &tooltip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(44, 44);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    // The button has only an icon, so the tooltip's words also serve screen readers.
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // A radius of 22 is half the fixed side of 44, which makes the highlight a circle.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                       "QToolButton:hover, QToolButton:focus { background: rgba(255,255,255,40); }"));
    return button;
}

CallScreenLook::EndView CallScreenLook::endView(QWidget *parent)
{
    EndView end;
    end.view = new QWidget(parent);
    end.view->setObjectName(QStringLiteral("call-end-view"));
    // The text spans the column, so that it takes as many lines as it
    // needs at the view's width; the stretches centre the three.
    auto *column = new QVBoxLayout(end.view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    end.icon = new QLabel(end.view);
    end.icon->setAlignment(Qt::AlignCenter);
    column->addWidget(end.icon);
    end.text = textLabel(end.view, 18, QFont::Normal, Qt::white);
    end.text->setObjectName(QStringLiteral("call-end-text"));
    end.text->setAlignment(Qt::AlignCenter);
    end.text->setWordWrap(true);
    column->addWidget(end.text);
    end.close = new QPushButton(QStringLiteral("Close"), end.view);
    end.close->setObjectName(QStringLiteral("call-end-close"));
    end.close->setCursor(Qt::PointingHandCursor);
    // The height is the style sheet's: one set in code gives way to the
    // sheet's when the button is polished.
    end.close->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,61); border: none;"
                       " border-radius: 18px; padding: 0 24px; min-height: 36px; max-height: 36px; }"));
    column->addWidget(end.close, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return end;
}

QString CallScreenLook::endText(const ActiveCall &call)
{
    switch (call.phase()) {
    case CallPhase::Declined:
        return QStringLiteral("Call declined.");
    case CallPhase::NoAnswer:
        return QStringLiteral("No answer.");
    case CallPhase::Elsewhere:
        return QStringLiteral("You joined this call on another device.");
    case CallPhase::Failed:
        // A missing error and an empty one are treated alike, so the view does not end up without
        // words.
        return call.error() && !call.error()->isEmpty() ? *call.error()
                                                        : QStringLiteral("Call connection lost.");
    // Takes in the phases without words of their own, running ones included, so the question can
    // be asked at any time.
    default:
        return QStringLiteral("Call ended.");
    }
}

void CallScreenLook::showEnd(const EndView &end, const ActiveCall &call)
{
    const CallPhase phase = call.phase();
    // Declined and unanswered calls share the icon of an ordinary ending and differ only in their
    // text.
    const QString icon = phase == CallPhase::Failed      ? QStringLiteral("wifi-off")
                         : phase == CallPhase::Elsewhere ? QStringLiteral("devices")
                                                         : QStringLiteral("call-end");
    // The label's own pixel ratio keeps the icon sharp on a high-density screen.
    end.icon->setPixmap(Icons::pixmap(icon, 48, Qt::white, end.icon->devicePixelRatioF()));
    const QString text = endText(call);
    end.text->setText(text);
    end.text->setAccessibleName(text);
}
