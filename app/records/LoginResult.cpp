/*
 * Builds the two outcomes of a sign-in step; needsPassword tells them apart by whether m_user was
 * set.
 */
#include "records/LoginResult.h"

LoginResult LoginResult::signedIn(User user)
{
    LoginResult result;
    result.m_user = std::move(user);
    return result;
}

LoginResult LoginResult::challenge(QString challengeToken, std::optional<QString> passwordHint)
{
    LoginResult result;
    result.m_challengeToken = std::move(challengeToken);
    result.m_passwordHint = std::move(passwordHint);
    return result;
}
