/*
 * Caches user records by id and fetches missing ones in the background. get() answers at once and,
 * on a miss, calls request(), which runs fetchNow() detached; the record is announced later by
 * userChanged. A generation counter tells fetches begun before clear() from later ones.
 */
#include "services/chats/UserDirectory.h"

#include "core/Async.h"

#include <QtCore/QPointer>

UserDirectory::UserDirectory(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch))
{
}

std::optional<PublicUser> UserDirectory::find(const QString &userId) const
{
    const auto known = m_users.constFind(userId);
    return known == m_users.cend() ? std::nullopt : std::optional(*known);
}

void UserDirectory::request(const QString &userId)
{
    if (userId.isEmpty() || m_users.contains(userId) || m_fetching.contains(userId))
        return;
    // Marked before the fetch starts: fetchNow may finish at once, and its removal must come after
    // this insertion.
    m_fetching.insert(userId);
    runDetached(fetchNow(userId), QStringLiteral("store"), QStringLiteral("user fetch failed"));
}

std::optional<PublicUser> UserDirectory::get(const QString &userId)
{
    std::optional<PublicUser> known = find(userId);
    if (!known)
        request(userId);
    return known;
}

void UserDirectory::insert(const PublicUser &user)
{
    m_users.insert(user.id, user);
    emit userChanged(user.id);
}

void UserDirectory::clear()
{
    ++m_generation;
    m_users.clear();
    m_fetching.clear();
}

QCoro::Task<> UserDirectory::fetchNow(QString userId)
{
    QPointer<UserDirectory> self(this);
    const quint64 generation = m_generation;
    std::optional<PublicUser> user;
    try {
        user = co_await m_fetch(userId);
    } catch (...) {
        // Ignored: the next request of this id asks again.
    }
    // The object is checked first because m_generation belongs to it. An answer from before
    // clear() must not touch m_fetching, where the same id may stand for a newer fetch.
    if (!self || generation != m_generation)
        co_return;
    m_fetching.remove(userId);
    if (!user)
        co_return;
    m_users.insert(userId, *user);
    emit userChanged(userId);
}
