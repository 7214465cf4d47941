#pragma once

#include "records/ScheduledMessage.h"
#include "records/TextEntity.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>

#include <optional>

// The texts of a chat scheduled to go out later, as the composer lists,
// adds and cancels them.
class ScheduledMessages : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // A text of the chat (and topic) to go out at that time.
    QCoro::Task<ScheduledMessage> scheduleText(QString chatId, QString text, QList<TextEntity> entities,
                                               QDateTime sendAt, std::optional<QString> topicId);
    QCoro::Task<QList<ScheduledMessage>> listScheduled(QString chatId);
    QCoro::Task<> cancelScheduled(QString chatId, QString scheduledId);
};
