#pragma once

#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>

// Opens the secret chat with a person through the account's secret-chat
// engine (which the chat store runs while secret chats are on).
class SecretChatOpener : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // The secret chat with the user, made when there is none; raises when
    // secret chats are off.
    QCoro::Task<QString> openSecretChat(QString userId);
};
