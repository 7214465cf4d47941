#pragma once

#include "records/Chat.h"
#include "records/ChatPreview.h"
#include "records/ResolvedName.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>

#include <optional>

// What an opened link asks the server: the user or chat behind a public
// name, an invite's preview, and joining a group or a channel. A joined
// chat enters the store's list with the server's answer.
class LinkService : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // The user or chat behind a public name.
    QCoro::Task<ResolvedName> resolveName(QString name);
    QCoro::Task<ChatPreview> previewInvite(QString code);
    // Joins by the invite code when there is one, else the previewed public
    // channel or group. The joined chat is put into the list; none while an
    // administrator decides on the request.
    QCoro::Task<std::optional<Chat>> join(ChatPreview preview, std::optional<QString> inviteCode);
};
