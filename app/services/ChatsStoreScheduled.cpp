// What the composer asks the server beside sending: the texts scheduled to
// go out later.
#include "services/ChatsStore.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

// Entities and topic travel in the options, while chat, text and time are passed directly. No
// member of the store changes here and changed() is not emitted, so whoever shows scheduled texts
// works from the returned ScheduledMessage.
QCoro::Task<ScheduledMessage> ChatsStore::scheduleText(QString chatId, QString text,
                                                       QList<TextEntity> entities, QDateTime sendAt,
                                                       std::optional<QString> topicId)
{
    ScheduleOptions options;
    options.entities = entities;
    options.topicId = topicId;
    co_return co_await ApiMessages::scheduleMessage(server(), chatId, text, sendAt, options);
}

QCoro::Task<QList<ScheduledMessage>> ChatsStore::listScheduled(QString chatId)
{
    co_return co_await ApiMessages::listScheduled(server(), chatId);
}

// A failed request reaches the awaiting caller, and a normal return means the call completed.
QCoro::Task<> ChatsStore::cancelScheduled(QString chatId, QString scheduledId)
{
    co_await ApiMessages::cancelScheduled(server(), chatId, scheduledId);
}
