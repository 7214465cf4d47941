/*
 * Answers the sign-in and own-profile routes from in-memory tables. The code, password and QR
 * routes all end in signInAnswer, which either hands out a token pair or, while the account has a
 * password, a challenge to be redeemed at the 2fa route. Access tokens are remembered by owner,
 * and the /users/me routes use that table to find the account from the Authorization header. One
 * serial number feeds QR tokens, new user ids and default session tokens, so numbers within one
 * kind can have gaps.
 */
#include "FakeSignIn.h"

#include <QtCore/QJsonArray>

const QString FakeSignIn::kCode = QStringLiteral("123456");

namespace {

// A missing key or a value that isn't a string comes back as an empty string, so callers don't
// tell these cases apart.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

FakeSignIn::FakeSignIn(FakeServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    server.route("POST", QStringLiteral("/api/v1/auth/otp/request"), [this](const FakeRequest &r) {
        const QJsonObject body = r.jsonObject();
        bool inApp = false;
        // The table is keyed by user id, so finding a phone number takes a scan. A number without
        // an account leaves the delivery at "sms".
        for (const Account &a : std::as_const(m_accounts))
            if (a.phoneNumber == str(body, "phone_number"))
                inApp = a.codeInApp;
        if (str(body, "via") == QLatin1String("sms"))
            inApp = false;
        return FakeResponse::data(
            QJsonObject{{"expires_in_seconds", 300},
                        {"delivery", inApp ? QStringLiteral("app") : QStringLiteral("sms")}});
    });
    server.route("POST", QStringLiteral("/api/v1/auth/otp/verify"),
                 [this](const FakeRequest &r) { return verifyOtp(r); });
    server.route("POST", QStringLiteral("/api/v1/auth/2fa/verify"),
                 [this](const FakeRequest &r) { return verifyPassword(r); });
    server.route("POST", QStringLiteral("/api/v1/auth/qr/start"), [this](const FakeRequest &) {
        m_lastQr = QStringLiteral("qr-%1").arg(++m_serial);
        m_qr.insert(m_lastQr, QrCode{});
        return FakeResponse::data(
            QJsonObject{{"token", m_lastQr}, {"expires_in_seconds", qrLifetimeSeconds}});
    });
    server.route("GET", QStringLiteral("/api/v1/auth/qr/{token}/claim"),
                 [this](const FakeRequest &r) { return claimQr(r); });
    server.route("POST", QStringLiteral("/api/v1/auth/logout"), FakeResponse::noContent());
    server.route("GET", QStringLiteral("/api/v1/users/by-username"), [this](const FakeRequest &r) {
        const QString name = r.queryItem(QStringLiteral("username"));
        // Only the set of held names is consulted, so a name from takeUsername is found although
        // no account has it. The id in the answer is made from the name and isn't a key of the
        // account table.
        if (!m_taken.contains(name.toLower()))
            return FakeResponse::error(404, QStringLiteral("user_not_found"),
                                       QStringLiteral("No such user."));
        return FakeResponse::data(QJsonObject{{"id", "taken-" + name}, {"username", name}});
    });
    server.route("GET", QStringLiteral("/api/v1/users/me"), [this](const FakeRequest &r) {
        const auto me = accountOfRequest(r);
        return me ? FakeResponse::data(userJson(*me))
                  : FakeResponse::error(401, QStringLiteral("unauthorized"));
    });
    server.route("PATCH", QStringLiteral("/api/v1/users/me"),
                 [this](const FakeRequest &r) { return updateMe(r); });
}

void FakeSignIn::addAccount(const Account &account)
{
    // Adding an account whose id is already there replaces the stored one.
    m_accounts.insert(account.userId, account);
    if (!account.username.isEmpty())
        m_taken.insert(account.username.toLower());
}

std::optional<FakeSignIn::Account> FakeSignIn::account(const QString &userId) const
{
    const auto it = m_accounts.constFind(userId);
    if (it == m_accounts.cend())
        return std::nullopt;
    return *it;
}

void FakeSignIn::approveQr(const QString &token, const QString &userId)
{
    // The index operator creates a missing entry, so approving a token that was never started, or
    // was removed, makes it claimable.
    m_qr[token].approvedBy = userId;
}

void FakeSignIn::expireQr(const QString &token)
{
    // Once removed, a token can't be told from one that never existed: claiming it gives 404
    // "qr_expired".
    m_qr.remove(token);
}

QJsonObject FakeSignIn::userJson(const Account &account) const
{
    QJsonObject user{{"id", account.userId},
                     {"phone_number", account.phoneNumber},
                     {"created_at", "2026-01-01T00:00:00Z"}};
    // Unset profile fields are left out of the JSON instead of being sent as empty strings.
    if (!account.displayName.isEmpty())
        user.insert("display_name", account.displayName);
    if (!account.username.isEmpty())
        user.insert("username", account.username);
    if (!account.avatarUrl.isEmpty())
        user.insert("avatar_url", account.avatarUrl);
    return user;
}

QJsonObject FakeSignIn::signInAnswer(const Account &account)
{
    // A challenge is not a sign-in: the serial and the last issued tokens stay as they were, and
    // nothing is added to the token owners.
    if (account.password) {
        QJsonObject challenge{{"two_factor_required", true},
                              {"challenge_token", "challenge-" + account.userId}};
        if (account.passwordHint)
            challenge.insert("password_hint", *account.passwordHint);
        return challenge;
    }
    ++m_serial;
    // Both tokens of a pair carry the same number unless accessTokenFor supplies the access token.
    // Only the access token gets an owner, so a refresh token sent as a bearer token finds no
    // account.
    m_lastAccess = accessTokenFor ? accessTokenFor(account.userId)
                                  : QStringLiteral("access-%1-%2").arg(account.userId).arg(m_serial);
    m_lastRefresh = QStringLiteral("refresh-%1-%2").arg(account.userId).arg(m_serial);
    m_tokenOwners.insert(m_lastAccess, account.userId);
    return QJsonObject{
        {"user", userJson(account)}, {"access_token", m_lastAccess}, {"refresh_token", m_lastRefresh}};
}

std::optional<QString> FakeSignIn::userOfToken(const QString &token) const
{
    const auto it = m_tokenOwners.constFind(token);
    if (it == m_tokenOwners.cend())
        return std::nullopt;
    return *it;
}

std::optional<FakeSignIn::Account> FakeSignIn::accountOfRequest(const FakeRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    // The 7 skips "Bearer " with its space. An unknown token yields an empty owner, which is
    // treated like a missing header.
    const QString owner = m_tokenOwners.value(QString::fromUtf8(auth.mid(7)));
    return owner.isEmpty() ? std::nullopt : account(owner);
}

FakeResponse FakeSignIn::verifyOtp(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    // The code is checked before the account is looked up, so a wrong code never creates an
    // account for an unknown number.
    if (str(body, "otp_code") != kCode)
        return FakeResponse::error(400, QStringLiteral("invalid_code"),
                                   QStringLiteral("That code isn't right."));
    const QString phone = str(body, "phone_number");
    std::optional<Account> found;
    for (const Account &a : std::as_const(m_accounts))
        if (a.phoneNumber == phone)
            found = a;
    if (!found) {
        // Creating the account uses one serial and signing it in uses the next: on a fresh server
        // the first new number becomes "user-1" with the token "access-user-1-2".
        found = Account{QStringLiteral("user-%1").arg(++m_serial), phone, {}, {}, {}, {}, false, false};
        m_accounts.insert(found->userId, *found);
    }
    if (found->banned)
        return FakeResponse::error(403, QStringLiteral("account_banned"),
                                   QStringLiteral("This account is banned."));
    return FakeResponse::data(signInAnswer(*found));
}

FakeResponse FakeSignIn::verifyPassword(const FakeRequest &request)
{
    const QJsonObject body = request.jsonObject();
    const QString challenge = str(body, "challenge_token");
    // The user id is the rest of the challenge: "challenge-user-1" leads to "user-1". The prefix
    // is tested afterwards, because the cut alone would also shorten unrelated text.
    const auto found = account(challenge.mid(QStringLiteral("challenge-").size()));
    if (!challenge.startsWith(QLatin1String("challenge-")) || !found)
        return FakeResponse::error(400, QStringLiteral("invalid_challenge"), QStringLiteral("Start again."));
    if (str(body, "password") != found->password.value_or(QString()))
        return FakeResponse::error(400, QStringLiteral("invalid_password"),
                                   QStringLiteral("Wrong password."));
    // The password is cleared on a copy so that signInAnswer takes its token branch. The stored
    // account keeps its password, and the next sign-in is challenged again.
    Account open = *found;
    open.password.reset();
    return FakeResponse::data(signInAnswer(open));
}

FakeResponse FakeSignIn::claimQr(const FakeRequest &request)
{
    const auto it = m_qr.constFind(request.param(QStringLiteral("token")));
    if (it == m_qr.cend())
        return FakeResponse::error(404, QStringLiteral("qr_expired"), QStringLiteral("That code expired."));
    // A pending code stays in the table, so the client can keep polling it.
    if (!it->approvedBy)
        return FakeResponse::data(QJsonObject{{"status", "pending"}});
    // The owner is read before the erase, which invalidates the iterator. From here the code is
    // spent, and a second claim gets 404.
    const auto owner = account(*it->approvedBy);
    m_qr.erase(it);
    if (!owner)
        return FakeResponse::error(404, QStringLiteral("qr_expired"));
    // For an account with a password this is the challenge, so "approved" can come with
    // "two_factor_required" and without tokens.
    QJsonObject answer = signInAnswer(*owner);
    answer.insert("status", "approved");
    return FakeResponse::data(answer);
}

FakeResponse FakeSignIn::updateMe(const FakeRequest &request)
{
    // This is a working copy. The stored account changes only at the insert near the end, so a
    // refused username leaves the whole profile as it was.
    std::optional<Account> me = accountOfRequest(request);
    if (!me)
        return FakeResponse::error(401, QStringLiteral("unauthorized"));
    const QJsonObject body = request.jsonObject();
    if (body.contains("username")) {
        const QString name = str(body, "username");
        // A name held by the account itself passes in another case, such as "Ann" to "ANN".
        if (m_taken.contains(name.toLower()) && name.compare(me->username, Qt::CaseInsensitive) != 0)
            return FakeResponse::error(409, QStringLiteral("username_taken"), QStringLiteral("Taken."),
                                       QStringLiteral("username"));
        // The old name is released before the new one is claimed. In the reverse order, a change
        // of case only would remove the name just added.
        m_taken.remove(me->username.toLower());
        m_taken.insert(name.toLower());
        me->username = name;
    }
    if (body.contains("display_name"))
        me->displayName = str(body, "display_name");
    // An empty or null media id clears the picture, while an absent key keeps it. The id "m7"
    // becomes "/media/m7".
    if (body.contains("avatar_media_id")) {
        const QString media = str(body, "avatar_media_id");
        me->avatarUrl = media.isEmpty() ? QString() : QStringLiteral("/media/") + media;
    }
    m_accounts.insert(me->userId, *me);
    return FakeResponse::data(userJson(*me));
}
