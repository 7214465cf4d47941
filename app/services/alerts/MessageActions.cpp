/*
 * Carries out the actions of a message notification over REST as one stored account.
 * apiForAccount() builds a client whose token source answers with a fixed user id, and perform()
 * uses the client it is handed to send a reply and then mark the chat read. Nothing is kept here
 * between calls.
 */
#include "services/alerts/MessageActions.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/storage/TokenStorage.h"

using namespace Qt::StringLiterals;

namespace MessageActions {

namespace {

// The tokens of one stored account, whichever account is active.
class AccountTokenSource : public ApiTokenStorageSource {
public:
    AccountTokenSource(TokenStorage *storage, QString userId)
        : ApiTokenStorageSource(storage), m_userId(std::move(userId))
    {
    }

    QCoro::Task<std::optional<QString>> activeUserId() override { co_return m_userId; }
    QCoro::Task<std::optional<QString>> accessToken() override
    {
        const std::optional<ApiAccountTokens> tokens = co_await account(m_userId);
        co_return tokens ? std::optional(tokens->accessToken) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> refreshToken() override
    {
        const std::optional<ApiAccountTokens> tokens = co_await account(m_userId);
        co_return tokens ? std::optional(tokens->refreshToken) : std::nullopt;
    }
    QCoro::Task<std::optional<ApiAccountTokens>> account(QString userId) override
    {
        // An empty id stands for the bound account. Both token getters come through here and keep
        // no copy, so each read looks the account up again.
        return ApiTokenStorageSource::account(userId.isEmpty() ? m_userId : userId);
    }

private:
    QString m_userId;
};

} // namespace

// The other arguments are copied into the coroutine, but api is a reference and must outlive the
// returned task.
QCoro::Task<> perform(ApiService &api, QString action, PushTarget target, std::optional<QString> input)
{
    if (action == u"reply") {
        const QString text = input.value_or(QString()).trimmed();
        if (text.isEmpty())
            co_return;
        co_await ApiMessages::sendText(api, target.chatId, text, target.topicId);
    }
    // Not reached when sendText() raises, so a failed reply leaves the chat unmarked.
    const Chat chat = co_await ApiChats::getChat(api, target.chatId);
    co_await ApiMessages::markRead(api, target.chatId, chat->lastSequence, target.topicId);
}

std::unique_ptr<ApiService> apiForAccount(TokenStorage *tokens, const QString &userId)
{
    return std::make_unique<ApiService>(std::make_shared<AccountTokenSource>(tokens, userId));
}

} // namespace MessageActions
