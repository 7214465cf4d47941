#pragma once

#include "records/User.h"

#include <optional>

// The outcome of a sign-in step: signed in (the tokens are already stored), or a
// second step asking for the two-step password.
class LoginResult {
public:
    static LoginResult signedIn(User user);
    static LoginResult challenge(QString challengeToken, std::optional<QString> passwordHint);

    const std::optional<User> &user() const { return m_user; }
    const QString &challengeToken() const { return m_challengeToken; }
    const std::optional<QString> &passwordHint() const { return m_passwordHint; }
    bool needsPassword() const { return !m_user.has_value(); }

private:
    LoginResult() = default;
    std::optional<User> m_user;
    QString m_challengeToken;
    std::optional<QString> m_passwordHint;
};
