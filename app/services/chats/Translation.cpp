/*
 * Sends texts to the server's translation calls; parameters are taken by value, so the coroutine
 * owns them while it waits for the answer.
 */
#include "services/chats/Translation.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

QCoro::Task<QString> Translation::translate(QString text, QString targetLanguage)
{
    co_return co_await forAccount(ApiMessages::translate(server(), text, targetLanguage));
}

QCoro::Task<QStringList> Translation::translateBatch(QStringList texts, QString targetLanguage)
{
    co_return co_await forAccount(ApiMessages::translateBatch(server(), texts, targetLanguage));
}
