#pragma once

#include "records/Chat.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QStringList>

#include <optional>

// Reports about messages and chats sent to the server's moderators (a
// report about a person goes through the people service).
class Reports : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // One id is reported as one message, several together.
    QCoro::Task<> reportMessages(QString chatId, QStringList messageIds, QString reason,
                                 std::optional<QString> details);
    // A channel, else a group.
    QCoro::Task<> reportChat(Chat chat, QString reason, std::optional<QString> details);
};
