/*
 * Passes scheduling, listing and cancelling on to the message API, each awaited through
 * forAccount, and keeps no list of its own, so every listing is a new request.
 */
#include "services/chats/ScheduledMessages.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiService.h"

QCoro::Task<ScheduledMessage> ScheduledMessages::scheduleText(QString chatId, QString text,
                                                              QList<TextEntity> entities, QDateTime sendAt,
                                                              std::optional<QString> topicId)
{
    // Spans and topic travel in the options; an absent topic stays unset. The send time is handed
    // on without a check against the clock.
    ScheduleOptions options;
    options.entities = entities;
    options.topicId = topicId;
    co_return co_await forAccount(ApiMessages::scheduleMessage(server(), chatId, text, sendAt, options));
}

QCoro::Task<QList<ScheduledMessage>> ScheduledMessages::listScheduled(QString chatId)
{
    co_return co_await forAccount(ApiMessages::listScheduled(server(), chatId));
}

QCoro::Task<> ScheduledMessages::cancelScheduled(QString chatId, QString scheduledId)
{
    co_await forAccount(ApiMessages::cancelScheduled(server(), chatId, scheduledId));
}
