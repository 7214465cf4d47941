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

} // namespace

OriginQueue::OriginQueue(QObject *parent) : QObject(parent)
{
}

void OriginQueue::add(QNetworkReply *reply)
{
    const QString origin = originOf(reply->url());
    m_running[origin].emplace_back(reply);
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

void OriginQueue::ended(const QString &origin, QNetworkReply *reply)
{
    const auto it = m_running.find(origin);
    if (it == m_running.end())
        return;
    std::erase_if(it->second, [reply](const QPointer<QNetworkReply> &running) {
        return !running || running.data() == reply;
    });
    if (it->second.empty()) {
        m_running.erase(it);
        return;
    }
    letLeave(origin);
}

void OriginQueue::letLeave(const QString &origin)
{
    std::vector<QPointer<QNetworkReply>> &running = m_running[origin];
    const auto carried = std::min<size_t>(running.size(), kCarriedAtOnce);
    std::vector<QPointer<QNetworkReply>> leaving;
    for (size_t i = 0; i < carried; ++i) {
        QNetworkReply *reply = running[i];
        if (reply && !hasLeft(reply)) {
            reply->setProperty(kLeftProperty, true);
            leaving.push_back(reply);
        }
    }
    for (const QPointer<QNetworkReply> &reply : leaving)
        if (reply)
            emit left(reply);
}
