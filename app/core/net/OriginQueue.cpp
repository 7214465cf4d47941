#include "core/net/OriginQueue.h"

#include "core/net/NetworkFactory.h"

#include <QtNetwork/QNetworkReply>

#include <algorithm>

namespace {

constexpr const char *kLeftProperty = "kestranoLeft";

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(NetworkFactory::connectPort(url));
}

// Over plain HTTP opening a connection is a TCP connect that gives no sign of
// its end when the request that follows has an empty body; it is counted
// as the request's own time. (The app's server is reached over TLS only;
// plain HTTP serves local test servers.)
bool setUpIsSeen(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

OriginQueue::OriginQueue(QObject *parent) : QObject(parent)
{
}

void OriginQueue::add(QNetworkReply *reply)
{
    const QString origin = originOf(reply->url());
    Origin &state = m_origins[origin];
    state.up = state.up || !setUpIsSeen(reply->url());
    state.running.emplace_back(reply);
    // `finished` comes for every end, an abort included; a reply deleted
    // while running ends without it.
    const auto end = [this, origin, reply] { ended(origin, reply); };
    connect(reply, &QNetworkReply::finished, this, end);
    connect(reply, &QObject::destroyed, this, end);
    letLeave(origin);
}

bool OriginQueue::hasLeft(const QNetworkReply *reply)
{
    return reply->property(kLeftProperty).toBool();
}

void OriginQueue::openingStarted(const QUrl &url)
{
    if (!setUpIsSeen(url))
        return;
    Origin &state = m_origins[originOf(url)];
    ++state.openings;
    // A new connection is opened because the one seen before is gone (or
    // busy): what that one was says nothing of this one until it is up.
    state.up = false;
    state.multiplexed = false;
}

void OriginQueue::openingEnded(const QUrl &url)
{
    if (!setUpIsSeen(url))
        return;
    const QString origin = originOf(url);
    Origin &state = m_origins[origin];
    state.openings = std::max(0, state.openings - 1);
    letLeave(origin);
    forgetIfIdle(origin);
}

void OriginQueue::connectionUp(QNetworkReply *reply, bool multiplexed)
{
    const QString origin = originOf(reply->url());
    Origin &state = m_origins[origin];
    state.up = true;
    // Once an origin answered over HTTP/2 its connection is shared by all.
    state.multiplexed = state.multiplexed || multiplexed;
    letLeave(origin);
}

void OriginQueue::ended(const QString &origin, QNetworkReply *reply)
{
    const auto it = m_origins.find(origin);
    if (it == m_origins.end())
        return;
    std::erase_if(it->second.running, [reply](const QPointer<QNetworkReply> &running) {
        return !running || running.data() == reply;
    });
    letLeave(origin);
    forgetIfIdle(origin);
}

void OriginQueue::forgetIfIdle(const QString &origin)
{
    // Nothing runs or opens: the connection may close by itself unseen (an
    // idle server closes kept connections), so the next request starts from
    // nothing known instead of from a connection that may be gone.
    const auto it = m_origins.find(origin);
    if (it != m_origins.end() && it->second.running.empty() && it->second.openings == 0)
        m_origins.erase(it);
}

void OriginQueue::letLeave(const QString &origin)
{
    Origin &state = m_origins[origin];
    // While a connection is still being opened, the requests waiting for it
    // cannot be told from those on one already up: none is counted yet, so
    // opening a connection never eats into a request's own limit. (The
    // opening itself is bounded by the connection time-out.)
    if (!state.up || state.openings > 0)
        return;
    const size_t carried =
        state.multiplexed ? state.running.size() : std::min<size_t>(state.running.size(), kCarriedAtOnce);
    std::vector<QPointer<QNetworkReply>> leaving;
    for (size_t i = 0; i < carried; ++i) {
        QNetworkReply *reply = state.running[i];
        if (reply && !hasLeft(reply)) {
            reply->setProperty(kLeftProperty, true);
            leaving.push_back(reply);
        }
    }
    for (const QPointer<QNetworkReply> &reply : leaving)
        if (reply)
            emit left(reply);
}
