#pragma once

#include "core/net/ApiTokenSource.h"

#include <QtCore/QString>

// One signed-in account whose access token never renews.
class FixedTokens : public ApiTokenSource {
public:
    FixedTokens(QString userId, QString token) : m_userId(std::move(userId)), m_token(std::move(token)) {}

    // Copies: a co_return of the member itself would move it away.
    QCoro::Task<std::optional<QString>> activeUserId() override
    {
        co_return std::optional<QString>(m_userId);
    }
    QCoro::Task<std::optional<QString>> accessToken() override { co_return std::optional<QString>(m_token); }
    QCoro::Task<std::optional<QString>> refreshToken() override { co_return std::nullopt; }
    QCoro::Task<> store(QString, QString, QString) override { co_return; }
    QCoro::Task<> removeAccount(std::optional<QString>) override { co_return; }

private:
    QString m_userId;
    QString m_token;
};
