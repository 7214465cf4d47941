/*
 * Lays out a black page with an icon, the caller's name, the kind of call and two round buttons.
 * It decides nothing itself: clicks leave as the answered() and declined() signals, and whoever
 * made the page acts on them. The full name is kept in m_callerName, and each resize cuts the
 * label's text from it again.
 */
#include "features/calls/IncomingCallScreen.h"

#include "widgets/icons/Icons.h"
#include "widgets/text/LineElider.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {
constexpr int kNameLines = 2;
} // namespace

// m_video and m_secret must be set before the body runs, because kindText() reads them for the
// accessible name and the label.
IncomingCallScreen::IncomingCallScreen(const QString &callerName, bool video, bool secret, QWidget *parent)
    : QWidget(parent), m_callerName(callerName), m_video(video), m_secret(secret)
{
    setObjectName(QStringLiteral("incoming-call-screen"));
    setAccessibleName(kindText() + QStringLiteral(" from ") + callerName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 32);
    // Spare height is shared 1 to 2 between this stretch and the one above the buttons. With 300
    // spare pixels, 100 go above the icon and 200 below the kind of call, which keeps the caller
    // above the middle.
    column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(secret ? QStringLiteral("lock") : QStringLiteral("person"), 96,
                                  QColor(255, 255, 255, 179), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    // The name is cut to two lines at the width it gets (see resizeEvent);
    // the whole name stays its accessible name.
    m_name = new QLabel(callerName, this);
    m_name->setObjectName(QStringLiteral("incoming-call-name"));
    m_name->setAccessibleName(callerName);
    m_name->setFont(AppTheme::font(28, QFont::DemiBold));
    m_name->setStyleSheet(QStringLiteral("color: white;"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    // The name must not set the page's minimum width; it is cut to the width it is given.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_name);
    auto *kind = new QLabel(kindText(), this);
    kind->setObjectName(QStringLiteral("incoming-call-kind"));
    kind->setFont(AppTheme::font(16));
    kind->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
    kind->setAlignment(Qt::AlignCenter);
    column->addWidget(kind);
    column->addStretch(2);
    auto *row = new QHBoxLayout();
    row->addStretch();
    // roundButton() fills m_decline and m_answer through its last argument, so the connections
    // below have to come after both calls.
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

// Returns the cell of button and caption for the layout, and hands the button itself back through
// made, since only the button is connected to signals.
QWidget *IncomingCallScreen::roundButton(const QString &name, const QString &icon, const QColor &color,
                                         QToolButton **made)
{
    auto *cell = new QWidget(this);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *button = new QToolButton(cell);
    // The name doubles as the identifier: "Decline" gives "incoming-call-decline".
    button->setObjectName(QStringLiteral("incoming-call-") + name.toLower());
    button->setFixedSize(72, 72);
    button->setIconSize(QSize(32, 32));
    button->setIcon(Icons::icon(icon, Qt::white, 32));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    // A radius of 36 is half the 72 pixel side, so the square button is drawn as a circle.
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

void IncomingCallScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    // A page 400 wide leaves 400 - 24 - 24 = 352 for the name. The floor of 1 keeps the width
    // positive while the page is narrower than its margins.
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    // Cutting starts from the full name, not from the label's present text, so words come back
    // when the page grows.
    m_name->setText(LineElider::elide(m_callerName, m_name->font(), width, kNameLines));
}
