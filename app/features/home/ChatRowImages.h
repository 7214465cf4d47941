#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

class ChatRowDelegate;
class ChatsStore;

// How chat rows keep their last message's thumbnail past its signed
// address: when the address has expired, the chat is fetched again and its
// newest thumbnail address is loaded in its place.
class ChatRowImages {
public:
    static void install(ChatRowDelegate *delegate, ChatsStore *store);
    // The chat's last-message thumbnail address as the server gives it now,
    // or none (no thumbnail, or the chat could not be fetched).
    static QCoro::Task<std::optional<QString>> freshThumbnail(QPointer<ChatsStore> store, QString chatId);
};
