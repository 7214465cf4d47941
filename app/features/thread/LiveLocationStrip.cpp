/*
 * Keeps a list of messages and works out afresh, at each use, which of them are live by comparing
 * their end with TextClock. setMessages() replaces the list, announces the live ones and calls
 * refresh(), which hides the strip or rewrites its line. A timer, theme changes and resizes lead
 * to the same refresh(). stopAll() ends the live ones through the given callback, with m_stopping
 * keeping a second run out and the button disabled.
 */
#include "features/thread/LiveLocationStrip.h"

#include "core/Async.h"
#include "core/text/TextClock.h"
#include "features/thread/ClickTask.h"
#include "features/thread/bubble/contents/ContentKind.h"
#include "services/location/LiveLocationSharer.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {
// A share can run out without a new list arriving, so the strip has to look again by itself; it
// may stay up to 30 seconds past the end.
constexpr int kRecheckMs = 30000;
}

LiveLocationStrip::LiveLocationStrip(Announce announce, Stop stop, QWidget *parent)
    : QWidget(parent), m_announce(std::move(announce)), m_stop(std::move(stop)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("live-location-strip"));
    // Without this attribute a QWidget subclass does not paint the background and border that its
    // style sheet sets.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("live-location-icon"));
    m_icon->setFixedSize(20, 20);
    row->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("live-location-text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_button = new QPushButton(QStringLiteral("Stop"), this);
    m_button->setObjectName(QStringLiteral("live-location-stop"));
    m_button->setProperty("kind", QStringLiteral("text"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleName(QStringLiteral("Stop sharing live location"));
    connect(m_button, &QPushButton::clicked, this, [this] {
        runFromClick(this, stopAll(), QStringLiteral("live location"), QStringLiteral("stop failed"));
    });
    row->addWidget(m_button);
    m_timer->setInterval(kRecheckMs);
    connect(m_timer, &QTimer::timeout, this, &LiveLocationStrip::refresh);
    m_timer->start();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &LiveLocationStrip::refresh);
    refresh();
}

void LiveLocationStrip::setMessages(const QList<Message> &messages)
{
    // Stored first, because liveNow() reads m_messages both for the announcements and for
    // refresh().
    m_messages = messages;
    if (m_announce) {
        for (const Message &message : liveNow())
            m_announce(message);
    }
    refresh();
}

QString LiveLocationStrip::text() const
{
    // The accessible name holds the uncut line. It is empty until something has been live, and
    // keeps the last line while the strip is hidden.
    return m_text->accessibleName();
}

QList<Message> LiveLocationStrip::liveNow() const
{
    const QDateTime now = TextClock::instance().now();
    QList<Message> live;
    for (const Message &message : m_messages) {
        const std::optional<QDateTime> until = LiveLocationSharer::liveUntilOf(message);
        // The end itself no longer counts: a share until 10:15:00 is over at exactly 10:15:00.
        // Messages without an end are left out.
        if (until && now < *until)
            live.append(message);
    }
    return live;
}

void LiveLocationStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void LiveLocationStrip::refresh()
{
    const QList<Message> live = liveNow();
    setVisible(!live.isEmpty());
    if (live.isEmpty())
        return;
    // The latest end wins: with shares until 10:15 and 10:40 the line counts down to 10:40. The
    // dereference below holds because liveNow() keeps only messages that have an end.
    QDateTime end;
    for (const Message &message : live)
        end = std::max(end, *LiveLocationSharer::liveUntilOf(message));
    const AppColors &palette = colors();
    setStyleSheet(QStringLiteral("#live-location-strip { background: %1; border-bottom: 1px solid %2; }")
                      .arg(palette.surface.name(), palette.divider.name()));
    m_icon->setPixmap(
        Icons::pixmap(QStringLiteral("share-location"), 20, palette.accent, devicePixelRatioF()));
    const QString text = QStringLiteral("Sharing live location · ") +
                         MessageContents::leftText(end, TextClock::instance().now());
    // The floor of 80 pixels keeps some text in the label even when its width is still tiny or
    // zero.
    m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideRight, std::max(80, m_text->width())));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(palette.text.name()));
    m_text->setAccessibleName(text);
    m_button->setEnabled(!m_stopping);
}

QCoro::Task<> LiveLocationStrip::stopAll()
{
    if (m_stopping)
        co_return;
    m_stopping = true;
    refresh();
    // The list is taken once, before the first wait, so a setMessages() call during the loop does
    // not disturb it.
    for (const Message &message : liveNow()) {
        const Settled<void> done = co_await settleWhileAlive(this, m_stop(message));
        if (!done.ok()) {
            showSnackBar(this, QStringLiteral("Couldn't stop sharing. Try again."), 4000);
            break;
        }
    }
    // Reached after success and after a failure alike, so "Stop" can be pressed again. No message
    // is dropped here: the strip goes once a new list or the clock leaves nothing live.
    m_stopping = false;
    refresh();
}
