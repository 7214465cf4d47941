#pragma once

// The public side of the server's share links, installed next to FakeDrive:
// the page of a code ("/api/v1/s/{code}") for a signed-in visitor, with
// password unlocks (tokens), approvals, folders paged by cursor and their
// breadcrumbs, download tickets and waits, saving into the visitor's drive,
// reports, and the "share.access_decided" event. Records are built exactly
// as the client reads them.
//
//   FakePublicShare shares(server, *conv, *drive);
//   FakePublicShare::Share s;
//   s.code = "abc"; s.item = FakePublicShare::file("f1", "a.pdf", "application/pdf", 1200);
//   shares.add(s);
#include "FakeConversation.h"
#include "FakeDrive.h"
#include "FakeServer.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

class FakePublicShare : public QObject {
    Q_OBJECT
public:
    struct Share {
        QString code;
        QString access = QStringLiteral("anyone"); // "anyone", "password" or "approved"
        QString password;                          // of a "password" link
        QJsonValue owner = QJsonObject{{"display_name", "Mirela Kovačević-Lindqvist 🌿"}};
        QJsonObject item; // the shared file or folder
        // A folder's entries by folder id ("" is the shared folder itself).
        QHash<QString, QJsonArray> children;
        // Breadcrumbs by folder id (the shared folder first).
        QHash<QString, QJsonArray> paths;
        qint64 waitSeconds = 0;
        QString state = QStringLiteral("live"); // "live", "expired" or "taken_down"
        // The visitor's own copy, named in a "link_unavailable" refusal.
        QJsonValue savedItem;
    };

    FakePublicShare(FakeServer &server, FakeConversation &conversation, FakeDrive &drive,
                    QObject *parent = nullptr);

    static QJsonObject file(const QString &id, const QString &name, const QString &mimeType, qint64 size,
                            const QJsonObject &extra = {});
    static QJsonObject folder(const QString &id, const QString &name);

    void add(const Share &share);
    Share &share(const QString &code) { return m_shares[code]; }
    // A visitor's access request: "none", "pending", "approved" or "declined".
    QString accessOf(const QString &code, const QString &userId) const;
    // The owner decides; the visitor's sockets hear "share.access_decided".
    void decide(const QString &code, const QString &userId, bool approve);

    int pageSize = 50;
    // The next downloads answer "wait_required" (retry-after in seconds, none when negative).
    int waitRequired = 0;
    int waitRetryAfter = -1;
    // Tickets handed out so far, in order; an expired one is refused with "invalid_request".
    QStringList tickets() const { return m_tickets; }
    void expireTickets() { m_expired = m_tickets; }
    // Unlock tokens handed out (tests compare them, never print them).
    QStringList unlockTokens() const { return m_tokens; }
    // The next request of that route ("GET /api/v1/s/{code}") is refused.
    void refuseNext(const QString &route, int status, const QString &code, const QString &message = {},
                    const QJsonValue &details = QJsonValue::Undefined, int retryAfter = -1);
    QList<QJsonObject> reports() const { return m_reports; }

private:
    using Handler = std::function<FakeResponse(const FakeRequest &, const QString &me)>;
    struct Refusal {
        int status;
        QString code;
        QString message;
        QJsonValue details;
        int retryAfter;
    };
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    // The refusal of a share that cannot be opened, or none.
    std::optional<FakeResponse> closed(const QString &code, const QString &me) const;
    bool unlocked(const Share &share, const QString &token) const;
    FakeResponse page(const FakeRequest &r, const QString &me);
    FakeResponse download(const FakeRequest &r, const QString &me);
    FakeResponse save(const FakeRequest &r, const QString &me);
    std::optional<QJsonObject> findItem(const Share &share, const QString &itemId) const;

    FakeServer &m_server;
    FakeConversation &m_conversation;
    FakeDrive &m_drive;
    QHash<QString, Share> m_shares;
    QHash<QString, QHash<QString, QString>> m_access; // code → user → status
    QHash<QString, Refusal> m_refusals;
    QStringList m_tickets;
    QStringList m_expired;
    QStringList m_tokens;
    QHash<QString, int> m_attempts; // code → wrong passwords
    QList<QJsonObject> m_reports;
};
