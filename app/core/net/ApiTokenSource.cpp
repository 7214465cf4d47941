#include "core/net/ApiTokenSource.h"

#include "core/storage/TokenStorage.h"

QCoro::Task<std::optional<QString>> ApiTokenStorageSource::activeUserId()
{
    return m_storage->activeUserId();
}

QCoro::Task<std::optional<QString>> ApiTokenStorageSource::accessToken()
{
    return m_storage->accessToken();
}

QCoro::Task<std::optional<QString>> ApiTokenStorageSource::refreshToken()
{
    return m_storage->refreshToken();
}

QCoro::Task<> ApiTokenStorageSource::store(QString userId, QString accessToken, QString refreshToken)
{
    return m_storage->store(std::move(userId), std::move(accessToken), std::move(refreshToken));
}

QCoro::Task<> ApiTokenStorageSource::removeAccount(std::optional<QString> userId)
{
    if (userId)
        co_await m_storage->removeAccount(*userId);
    else
        co_await m_storage->removeActive();
}
