/*
 * Loops a call sound until it is stopped, disposed of or cut off by a timer. stop(), dispose() and
 * the timer all go through stopNow(), which does nothing unless ringing is under way.
 */
#include "services/calls/CallRinger.h"

#include "core/AppLifecycle.h"
#include "core/sound/LoopingSound.h"

CallRinger::CallRinger(const QString &asset, bool foregroundOnly, QObject *parent)
    : QObject(parent), m_asset(asset), m_foregroundOnly(foregroundOnly),
      m_player(new LoopingSound(QUrl(QStringLiteral("qrc:/") + asset), this))
{
    m_capTimer.setSingleShot(true);
    m_capTimer.setInterval(std::chrono::seconds(60));
    connect(&m_capTimer, &QTimer::timeout, this, &CallRinger::stopNow);
}

CallRinger::~CallRinger() = default;

CallRinger *CallRinger::ringtone(QObject *parent)
{
    return new CallRinger(QString::fromLatin1(kRingtone), true, parent);
}

CallRinger *CallRinger::ringback(QObject *parent)
{
    return new CallRinger(QString::fromLatin1(kRingback), false, parent);
}

QCoro::Task<> CallRinger::ready()
{
    // The sound loads by itself; playing before it loaded starts it once loaded.
    co_return;
}

QCoro::Task<> CallRinger::start()
{
    // A repeated start neither restarts the sound nor extends the time cap.
    if (m_ringing || m_disposed)
        co_return;
    // The app state is checked only at this moment; leaving the foreground later does not stop the
    // ringing here.
    if (m_foregroundOnly && AppLifecycle::instance().state() != AppLifecycle::State::Resumed)
        co_return;
    m_ringing = true;
    m_capTimer.start();
    co_await ready();
    // Checked again because a stop or dispose during the wait clears m_ringing or the player.
    if (m_ringing && m_player)
        m_player->play();
}

QCoro::Task<> CallRinger::stop()
{
    stopNow();
    co_return;
}

void CallRinger::stopNow()
{
    if (!m_ringing)
        return;
    m_ringing = false;
    m_capTimer.stop();
    if (m_player)
        m_player->stop();
}

QCoro::Task<> CallRinger::dispose()
{
    stopNow();
    m_disposed = true;
    // The pointer is cleared before the deletion, so later calls find null and a second dispose
    // deletes nothing.
    delete std::exchange(m_player, nullptr);
    co_return;
}

bool CallRinger::playing() const
{
    return m_player && m_player->playing();
}
