#pragma once

#include "records/PublicUser.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <functional>
#include <optional>

// The users the account has met (senders, peers), each fetched at most once
// at a time. Reading never fetches: a screen paints with what find() gives
// and, when a user is missing, asks with request() outside painting;
// userChanged(id) tells it when the record is there.
class UserDirectory : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<PublicUser>(QString userId)>;
    explicit UserDirectory(Fetch fetch, QObject *parent = nullptr);

    // The known record, else none; never fetches.
    std::optional<PublicUser> find(const QString &userId) const;
    // Fetches a user that is not known and not being fetched. A failed fetch
    // is forgotten: the next request asks again.
    void request(const QString &userId);
    // The known record; a miss is requested.
    std::optional<PublicUser> get(const QString &userId);
    // Puts a record the server sent with something else.
    void insert(const PublicUser &user);
    // Forgets every user (the account changed); fetches still running are
    // dropped when they answer.
    void clear();

signals:
    void userChanged(const QString &userId);

private:
    QCoro::Task<> fetchNow(QString userId);

    Fetch m_fetch;
    QHash<QString, PublicUser> m_users;
    QSet<QString> m_fetching;
    quint64 m_generation = 0;
};
