#pragma once

#include <QtCore/QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class TokenStorage;

// The tokens of one account, read together in one step.
struct ApiAccountTokens {
    QString userId;
    QString accessToken;
    QString refreshToken;
};

// Where ApiService gets and keeps the tokens of the account it acts for: the
// token storage of the active account, or a source bound to one stored
// account (notification actions for an account that may not be active).
class ApiTokenSource {
public:
    virtual ~ApiTokenSource() = default;

    // The account the tokens belong to right now, or none.
    virtual QCoro::Task<std::optional<QString>> activeUserId() = 0;
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> refreshToken() = 0;
    // Keeps renewed tokens for the account whose renewal it was (by user id),
    // whichever account is active by the time the answer arrives.
    virtual QCoro::Task<> store(QString userId, QString accessToken, QString refreshToken) = 0;
    // Signs the account out after its renewal was refused: the account of that
    // renewal (by user id; none: the active one), even if another is active now.
    virtual QCoro::Task<> removeAccount(std::optional<QString> userId) = 0;

    // The account a request acts for with its tokens, read in one step: the
    // account with this user id, or (empty) the active one; none when there
    // is no such account. The default reads the single operations above.
    virtual QCoro::Task<std::optional<ApiAccountTokens>> account(QString userId);
    // Signs the account out after its renewal was refused; false when it was
    // no longer stored, so there is no session to end. The default runs
    // removeAccount and gives true.
    virtual QCoro::Task<bool> signOut(QString userId);
};

// The token source of the active account: the device's TokenStorage.
class ApiTokenStorageSource : public ApiTokenSource {
public:
    explicit ApiTokenStorageSource(TokenStorage *storage) : m_storage(storage) {}

    QCoro::Task<std::optional<QString>> activeUserId() override;
    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<std::optional<QString>> refreshToken() override;
    QCoro::Task<> store(QString userId, QString accessToken, QString refreshToken) override;
    QCoro::Task<> removeAccount(std::optional<QString> userId) override;
    QCoro::Task<std::optional<ApiAccountTokens>> account(QString userId) override;
    QCoro::Task<bool> signOut(QString userId) override;

private:
    TokenStorage *m_storage;
};
