/*
 * Gives each live message a Running record with its own timer, kept in m_running under the message
 * id. A timeout runs tick(), which reads the position and sends it through the store; stop()
 * removes the record and ends the timer. A tick can be suspended while its record is removed or
 * replaced, so it compares its own pointer with the map before sending.
 */
#include "services/location/LiveLocationSharer.h"

#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiException.h"
#include "records/IsoTime.h"
#include "services/chats/ChatsStore.h"
#include "services/location/DeviceLocation.h"

#include <QtCore/QTimer>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

LiveLocationSharer &LiveLocationSharer::instance()
{
    static LiveLocationSharer *sharer = new LiveLocationSharer();
    return *sharer;
}

QString LiveLocationSharer::sheetText()
{
    return u"Everyone in this chat will see where you are while Kestrano is open. Updates pause while the "
           "window is closed to the tray, and stop when you quit Kestrano or sign out."_s;
}

void LiveLocationSharer::setPositionSource(std::shared_ptr<PositionSource> source)
{
    m_source = std::move(source);
}

std::optional<QDateTime> LiveLocationSharer::liveUntilOf(const Message &message)
{
    const std::optional<QJsonObject> &location = message.extra().location;
    if (!location)
        return std::nullopt;
    const QJsonValue until = location->value(u"live_until"_s);
    return until.isString() ? parseIsoTime(until.toString()) : std::nullopt;
}

// Great-circle distance by the haversine formula on a sphere. A latitude change of 0.0002 degrees
// gives about 22 metres, below kMinMoveMetres, while 0.0003 gives about 33. The cap at 1.0 keeps
// rounding from pushing asin() out of its domain, which would give NaN.
double LiveLocationSharer::distanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371000.0;
    const double rad = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a = std::pow(std::sin(dLat / 2), 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin(dLon / 2), 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

void LiveLocationSharer::start(ChatsStore *store, const Message &message)
{
    const std::optional<QDateTime> until = liveUntilOf(message);
    if (!until || !store || m_running.contains(message->id))
        return;
    auto running = std::make_shared<Running>();
    running->store = store;
    running->chatId = message->chatId;
    running->until = *until;
    // The message's own position counts as the first update sent, with the clock starting now, so
    // a device that stays put sends nothing until m_stillResend has passed.
    running->latitude = message.extra().location->value(u"latitude"_s).toDouble();
    running->longitude = message.extra().location->value(u"longitude"_s).toDouble();
    running->sinceSent.start();
    running->timer = new QTimer(this);
    running->timer->setInterval(m_interval);
    const QString messageId = message->id;
    connect(running->timer, &QTimer::timeout, this,
            [this, messageId] { runDetached(tick(messageId), u"live location"_s, u"update failed"_s); });
    running->timer->start();
    m_running.insert(messageId, running);
    // Sign-out and account switch reset the store: the previous account's
    // sharing ends there.
    if (!m_watched.contains(store))
        m_watched.insert(store, connect(store, &ChatsStore::wasReset, this, &LiveLocationSharer::stopAll));
}

void LiveLocationSharer::stop(const QString &messageId)
{
    const std::shared_ptr<Running> running = m_running.take(messageId);
    if (running && running->timer) {
        // stop() can run inside a tick started by this timer's own timeout, so the timer is
        // deleted later, not at once.
        running->timer->stop();
        running->timer->deleteLater();
    }
}

void LiveLocationSharer::stopAll()
{
    // keys() returns a copy, so stop() may remove entries during the loop.
    for (const QString &messageId : m_running.keys())
        stop(messageId);
}

QCoro::Task<> LiveLocationSharer::tick(QString messageId)
{
    const std::shared_ptr<Running> running = m_running.value(messageId);
    if (!running)
        co_return;
    if (QDateTime::currentDateTimeUtc() >= running->until || !running->store) {
        stop(messageId);
        co_return;
    }
    // A reading slower than the interval leaves busy set, which keeps two ticks of one message
    // from overlapping.
    if (running->busy || AppLifecycle::instance().state() != AppLifecycle::State::Resumed)
        co_return;
    running->busy = true;
    try {
        if (!m_source)
            m_source = DeviceLocation::system();
        const LocationFix fix = co_await m_source->current();
        const bool moved = distanceMetres(running->latitude, running->longitude, fix.latitude,
                                          fix.longitude) >= kMinMoveMetres;
        // Checked after the wait, because stop() or a store reset may have ended this sharing, or
        // start() may have put a new record under the same id.
        if ((moved || std::chrono::milliseconds(running->sinceSent.elapsed()) >= m_stillResend) &&
            running->store && m_running.value(messageId) == running) {
            co_await running->store->updateLiveLocation(running->chatId, messageId, fix.latitude,
                                                        fix.longitude, fix.accuracy, fix.heading);
            // The baseline moves only after a successful send, so slow movement adds up: steps of
            // 10 metres in one direction pass the 25 metre limit on the third reading, and a
            // failed update leaves the movement due.
            running->latitude = fix.latitude;
            running->longitude = fix.longitude;
            running->sinceSent.restart();
            emit updateSent(messageId);
        }
    } catch (const ApiException &error) {
        // These statuses end the sharing; with others, such as 500, the timer keeps running and
        // the next tick tries again.
        static const QList<int> kFinal{400, 403, 404, 409, 410};
        if (kFinal.contains(error.status()))
            stop(messageId);
        else
            logLine(u"live location"_s, u"update failed"_s, error.toString());
    } catch (...) {
        // No position, or no network: the next tick tries again.
    }
    running->busy = false;
}
