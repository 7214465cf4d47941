/*
 * Answers which account a request acts for and ends its session. The base class builds account()
 * and signOut() from the single virtual operations, awaiting them one after another, so a source
 * need only supply those. The storage-backed source overrides both to ask TokenStorage for a whole
 * account, and keeps just a raw pointer to that storage, which must outlive it.
 */
#include "core/net/ApiTokenSource.h"

#include "core/storage/TokenStorage.h"

QCoro::Task<std::optional<ApiAccountTokens>> ApiTokenSource::account(QString userId)
{
    const std::optional<QString> active = co_await activeUserId();
    // An empty optional differs from every string, so a named account gives none when nobody is
    // active, too.
    if (!userId.isEmpty() && active != userId)
        co_return std::nullopt;
    const std::optional<QString> access = co_await accessToken();
    const std::optional<QString> refresh = co_await refreshToken();
    // One known part is enough: an active id without tokens comes back with two empty strings.
    if (!active && !access && !refresh)
        co_return std::nullopt;
    co_return ApiAccountTokens{active.value_or(QString()), access.value_or(QString()),
                               refresh.value_or(QString())};
}

QCoro::Task<bool> ApiTokenSource::signOut(QString userId)
{
    // Even an empty id arrives as a set optional, so removeAccount is asked for that id, not for
    // the active account.
    co_await removeAccount(std::move(userId));
    co_return true;
}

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

QCoro::Task<std::optional<ApiAccountTokens>> ApiTokenStorageSource::account(QString userId)
{
    // One read of the stored list: the id and both tokens always belong together.
    std::optional<StoredAccount> stored;
    if (!userId.isEmpty())
        stored = co_await m_storage->account(userId);
    else
        stored = co_await m_storage->activeAccount();
    if (!stored)
        co_return std::nullopt;
    co_return ApiAccountTokens{stored->userId(), stored->accessToken(), stored->refreshToken()};
}

QCoro::Task<bool> ApiTokenStorageSource::signOut(QString userId)
{
    if (!co_await m_storage->account(userId))
        co_return false;
    co_await m_storage->removeAccount(userId);
    co_return true;
}
