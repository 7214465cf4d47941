#pragma once

#include "FakeServer.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

// The sign-in side of the fake server: one-time codes (the code is always
// "123456"), the two-step password, sign-in by QR code (start, claim,
// approve, expire), the username look-up and the profile update of the
// account that signed in. Accounts are known by phone number; an unknown
// number that proves the code becomes a new account without a profile.
class FakeSignIn : public QObject {
    Q_OBJECT
public:
    static const QString kCode;

    struct Account {
        QString userId;
        QString phoneNumber;
        QString displayName;
        QString username;
        std::optional<QString> password;
        std::optional<QString> passwordHint;
        bool codeInApp = false; // codes go to the app on another device
        bool banned = false;
        QString avatarUrl; // set by a photo saved through PATCH /users/me
    };

    explicit FakeSignIn(FakeServer &server, QObject *parent = nullptr);

    void addAccount(const Account &account);
    std::optional<Account> account(const QString &userId) const;
    // Usernames someone else already holds.
    void takeUsername(const QString &username) { m_taken.insert(username.toLower()); }

    // QR sign-in: the lifetime of new codes, the newest code, and what the
    // phone does with a code.
    int qrLifetimeSeconds = 60;
    QString lastQrToken() const { return m_lastQr; }
    void approveQr(const QString &token, const QString &userId);
    void expireQr(const QString &token);

    // The user an access token belongs to (issued here or granted).
    std::optional<QString> userOfToken(const QString &token) const;
    // Accepts a token made elsewhere (a test's stored account) for that user.
    void grantToken(const QString &token, const QString &userId) { m_tokenOwners.insert(token, userId); }

    // Makes the access token of a sign-in, given the user id (unset: a plain
    // "access-<user>-<n>"), as when the server names the device in it.
    std::function<QString(const QString &userId)> accessTokenFor;

    // The access token the server issued last (and its refresh token).
    QString lastAccessToken() const { return m_lastAccess; }
    QString lastRefreshToken() const { return m_lastRefresh; }

private:
    struct QrCode {
        std::optional<QString> approvedBy;
    };

    QJsonObject userJson(const Account &account) const;
    QJsonObject signInAnswer(const Account &account);
    std::optional<Account> accountOfRequest(const FakeRequest &request) const;
    FakeResponse verifyOtp(const FakeRequest &request);
    FakeResponse verifyPassword(const FakeRequest &request);
    FakeResponse claimQr(const FakeRequest &request);
    FakeResponse updateMe(const FakeRequest &request);

    FakeServer &m_server;
    QHash<QString, Account> m_accounts;    // by user id
    QHash<QString, QString> m_tokenOwners; // access token → user id
    QHash<QString, QrCode> m_qr;
    QSet<QString> m_taken;
    QString m_lastQr;
    QString m_lastAccess;
    QString m_lastRefresh;
    int m_serial = 0;
};
