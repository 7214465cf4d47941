#include "features/calls/IncomingCallScreen.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

IncomingCallScreen::IncomingCallScreen(const QString &callerName, bool video, bool secret, QWidget *parent)
    : QWidget(parent), m_video(video), m_secret(secret)
{
    setObjectName(QStringLiteral("incoming-call-screen"));
    setAccessibleName(kindText() + QStringLiteral(" from ") + callerName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 32);
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(secret ? QStringLiteral("lock") : QStringLiteral("person"), 96,
                                  QColor(255, 255, 255, 179), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *name = new QLabel(callerName, this);
    name->setObjectName(QStringLiteral("incoming-call-name"));
    name->setFont(AppTheme::font(28, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("color: white;"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(name);
    auto *kind = new QLabel(kindText(), this);
    kind->setObjectName(QStringLiteral("incoming-call-kind"));
    kind->setFont(AppTheme::font(16));
    kind->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
    kind->setAlignment(Qt::AlignCenter);
    column->addWidget(kind);
    column->addStretch(2);
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(
        roundButton(QStringLiteral("Decline"), QStringLiteral("call-end"), colors().danger, &m_decline));
    row->addStretch();
    row->addWidget(roundButton(QStringLiteral("Answer"),
                               video ? QStringLiteral("video") : QStringLiteral("phone"), colors().success,
                               &m_answer));
    row->addStretch();
    column->addLayout(row);
    connect(m_decline, &QToolButton::clicked, this, &IncomingCallScreen::declined);
    connect(m_answer, &QToolButton::clicked, this, &IncomingCallScreen::answered);
}

QString IncomingCallScreen::kindText() const
{
    return (m_secret ? QStringLiteral("Incoming secret ") : QStringLiteral("Incoming ")) +
           (m_video ? QStringLiteral("video call") : QStringLiteral("voice call"));
}

QWidget *IncomingCallScreen::roundButton(const QString &name, const QString &icon, const QColor &color,
                                         QToolButton **made)
{
    auto *cell = new QWidget(this);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *button = new QToolButton(cell);
    button->setObjectName(QStringLiteral("incoming-call-") + name.toLower());
    button->setFixedSize(72, 72);
    button->setIconSize(QSize(32, 32));
    button->setIcon(Icons::icon(icon, Qt::white, 32));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 36px; background: %1; }"
                                         "QToolButton:focus { border: 3px solid white; }")
                              .arg(color.name()));
    column->addWidget(button, 0, Qt::AlignHCenter);
    auto *label = new QLabel(name, cell);
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    *made = button;
    return cell;
}

void IncomingCallScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
