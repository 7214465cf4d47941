/*
 * Shows a bar with the time left on live location shares and a button that ends them. Callers hand
 * in the message list; a filter picks the messages that are live now, and both the display and the
 * stop action work from that filtered list. A timer repeats the refresh, so the bar updates and
 * hides itself as shares run out, without a new list.
 */
#include "features/viewers/LiveLocationStrip.h"

#include "core/Async.h"
#include "features/viewers/LocationTexts.h"
#include "services/alerts/LiveLocationSharer.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

LiveLocationStrip::LiveLocationStrip(Announce announce, Stop stop, QWidget *parent)
    : QWidget(parent), m_announce(std::move(announce)), m_stop(std::move(stop)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("live-location-strip"));
    // A QWidget subclass doesn't paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    const AppColors &c = colors();
    setStyleSheet(QStringLiteral("#live-location-strip { background: %1; border-bottom: 1px solid %2; }")
                      .arg(c.surface.name(), c.divider.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::icon(QStringLiteral("location"), c.accent, 20).pixmap(20, 20));
    row->addWidget(icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("live-location-text"));
    m_text->setTextFormat(Qt::PlainText);
    // Ignoring the text's width hint keeps a long text from widening the strip.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("live-location-stop"));
    m_stopButton->setStyleSheet(DialogStyle::textButton());
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        runDetached(whileAlive(this, this->stop()), QStringLiteral("live location"), QStringLiteral("stop"));
    });
    row->addWidget(m_stopButton);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &LiveLocationStrip::refresh);
    m_timer->start();
    hide();
}

void LiveLocationStrip::setMessages(QList<Message> messages)
{
    m_messages = std::move(messages);
    // Each call announces every live message again, including those announced by an earlier call.
    if (m_announce)
        for (const Message &message : liveMessages())
            m_announce(message);
    refresh();
}

// Filters afresh on each call because the result depends on the current time. The returned copy
// lets stop() keep iterating if setMessages() replaces the list while it waits.
QList<Message> LiveLocationStrip::liveMessages() const
{
    QList<Message> live;
    for (const Message &message : m_messages)
        if (message.extra().location && LocationTexts::isLiveNow(*message.extra().location))
            live.append(message);
    return live;
}

QString LiveLocationStrip::text() const
{
    return m_text->text();
}

void LiveLocationStrip::refresh()
{
    const QList<Message> live = liveMessages();
    std::optional<QDateTime> latest;
    for (const Message &message : live) {
        const std::optional<QDateTime> end = LiveLocationSharer::liveUntilOf(message);
        // With ends at 14:10 and 14:45, the text counts down to 14:45. If no message yields an
        // end, the strip hides.
        if (end && (!latest || *end > *latest))
            latest = end;
    }
    setVisible(latest.has_value());
    if (latest)
        m_text->setText(QStringLiteral("Sharing live location · ") + LocationTexts::leftUntil(*latest));
    m_stopButton->setEnabled(!m_stopping);
}

QCoro::Task<> LiveLocationStrip::stop()
{
    // A second call during a running stop returns at once.
    if (m_stopping || !m_stop)
        co_return;
    m_stopping = true;
    refresh();
    for (const Message &message : liveMessages()) {
        try {
            co_await whileAlive(this, m_stop(message));
        } catch (const OwnerGone &) {
            // Rethrowing skips the member accesses after the loop.
            throw;
        } catch (...) {
            showSnackBar(this, QStringLiteral("Couldn't stop sharing. Try again."), 4000);
            // The remaining messages are not tried, but the button is enabled again for another
            // attempt.
            break;
        }
    }
    m_stopping = false;
    refresh();
}
