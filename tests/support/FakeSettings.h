#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

struct FakeRequest;
struct FakeResponse;
class FakeServer;

// The settings side of the fake server for one signed-in account: its user
// record and every endpoint the settings screens call. The state is public
// for tests to set and read; what the client asked is in the server's log.
//
// GET|PATCH /api/v1/users/me              `me`; a PATCH merges its keys in ("username" already
//                                         in `takenUsernames` refuses with "username_taken")
// POST   /api/v1/users/me/notifications/reset   every alert rule of `me` back to its default
// PUT    /api/v1/users/me/links           `me`["links"]
// GET    /api/v1/users/me/export          `exportText` inside the envelope, as written
// DELETE /api/v1/users/me                 needs `code`; sets `deleted`
// GET|PUT|DELETE /api/v1/users/me/privacy/exceptions[/{setting}/{user}]   `exceptions`
// POST   /api/v1/auth/otp/request         "delivery" is "app" while `codeInApp` and no "via"
// POST   /api/v1/auth/phone-number        needs `code`; moves `me` to the number
// GET|POST|DELETE /api/v1/auth/2fa        `twoFactorPassword` (none: off) and `twoFactorHint`
// POST   /api/v1/auth/logout[-all]        counted by the log
// GET    /api/v1/devices                  `devices` (with `devicesNextCursor`)
// DELETE /api/v1/devices/{id}|others      refused while this device signed in by QR
// GET|POST /api/v1/auth/qr/{code}[/approve]  `qrRequests` by code
// DELETE /api/v1/contacts/synced, /api/v1/drafts   `syncedContacts`, `drafts` (then 0)
// GET    /api/v1/contacts                 `contacts`
// GET    /api/v1/folders, /api/v1/storage/usage, /api/v1/help   `folders`, `usage`, `help`
// GET|DELETE /api/v1/blocks[/{id}]        `blocked` (user objects)
// GET|POST /api/v1/support/messages     `supportMessages`, paged by "cursor" (an index) at the
//                                         smaller of "limit" and `supportPageSize`; a POST adds
//                                         the person's message and, with `echoSupport`, pushes it
//                                         as "support.message" on every socket too
// GET    /healthz                         200 (the proxy screen's connection check)
//
// `refuse` holds refusals by "METHOD path" (the path as the client sent it):
// the next such request gets it, once.
class FakeSettings : public QObject {
    Q_OBJECT
public:
    static const QString kCode;

    explicit FakeSettings(FakeServer &server, QObject *parent = nullptr);

    QJsonObject me;
    QSet<QString> takenUsernames;
    QByteArray exportText = R"({"profile":{"zeta":1,"alpha":"two"},"chats":[]})";
    bool deleted = false;
    QJsonObject exceptions;
    bool codeInApp = false;
    std::optional<QString> twoFactorPassword;
    std::optional<QString> twoFactorHint;
    QJsonArray devices;
    QString devicesNextCursor;
    QHash<QString, QJsonObject> qrRequests;
    QSet<QString> approvedQr;
    qint64 syncedContacts = 0;
    qint64 drafts = 0;
    QJsonArray contacts;
    QJsonArray folders;
    QJsonObject usage{{"used", qint64(1288490188)}, {"limit", qint64(5368709120)}};
    QJsonObject help{{"faq", QJsonArray{}}, {"privacy_policy_url", "https://kestrano.example/privacy"}};
    QJsonArray blocked;
    QJsonArray supportMessages;
    int supportPageSize = 200;
    bool echoSupport = false;
    // {"status", "code", "message", "field"} by "METHOD path".
    QHash<QString, QJsonObject> refuse;

    // A support message record; created_at in UTC.
    static QJsonObject supportMessage(const QString &id, const QString &author, const QString &body,
                                      const QDateTime &createdAt);
    // A staff answer: kept and pushed as "support.message".
    void staffReply(const QString &id, const QString &body, const QDateTime &createdAt);

    static QJsonObject user(const QString &id, const QString &displayName, const QString &username = {});
    static QJsonObject device(const QString &id, const QString &name, bool current, const QString &via = {},
                              const QString &platform = QStringLiteral("windows"));

private:
    FakeResponse supportPage(const FakeRequest &request) const;
    FakeResponse addSupportMessage(const FakeRequest &request);

    FakeServer &m_server;
    std::optional<FakeResponse> refusalFor(const FakeRequest &request);
    FakeResponse patchMe(const FakeRequest &request);
    FakeResponse twoFactor(const FakeRequest &request);
    FakeResponse revoke(const FakeRequest &request);
    FakeResponse exceptionChange(const FakeRequest &request);
    bool signedInByQr() const;
};
