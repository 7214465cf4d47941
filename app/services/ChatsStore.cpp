#include "services/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiService.h"
#include "core/config/AppSettings.h"
#include "core/net/WebSocketService.h"

ChatsStore::ChatsStore(ApiService *api, WebSocketService *ws, AppSettings *settings, QObject *parent)
    : QObject(parent), m_api(api), m_ws(ws), m_settings(settings)
{
}

QCoro::Task<> ChatsStore::loadCache()
{
    co_return;
}

QCoro::Task<> ChatsStore::start()
{
    // Answers that arrive after a reset belong to the previous account.
    const quint64 generation = ++m_generation;
    m_started = true;
    QPointer<ChatsStore> self(this);
    if (m_api) {
        try {
            const auto answer = co_await m_api->get(QStringLiteral("/api/v1/users/me"));
            if (self && generation == m_generation && answer.data.isObject())
                setMe(answer.data.toObject());
        } catch (...) {
            logLine(QStringLiteral("store"), QStringLiteral("could not load the user"), currentExceptionText());
        }
    }
    if (!self || generation != m_generation)
        co_return;
    if (m_ws)
        co_await m_ws->start();
}

void ChatsStore::reset()
{
    ++m_generation;
    m_started = false;
    m_me.reset();
    m_viewingChatId.reset();
    if (m_ws)
        m_ws->stop();
    emit changed();
}

void ChatsStore::dispose()
{
    reset();
}

void ChatsStore::setMe(QJsonObject user)
{
    m_me = std::move(user);
    emit changed();
}

QString ChatsStore::myDisplayName() const
{
    return m_me ? m_me->value(QStringLiteral("display_name")).toString() : QString();
}
