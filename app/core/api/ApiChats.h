#pragma once

#include "core/net/Page.h"
#include "records/Chat.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class ApiService;

// The per-user preferences of one chat to change: what is left empty stays out
// of the body. For the three texts an empty text clears the value (sent as
// JSON null): unmuting, the default wallpaper, no wallpaper picture.
struct ChatPreferences {
    std::optional<bool> archived;
    std::optional<bool> pinned;
    // ISO-8601 UTC time at which the mute ends, made by the caller.
    std::optional<QString> muteUntil;
    std::optional<QString> wallpaper;
    std::optional<QString> wallpaperMediaId;

    // The body: the given keys in their fixed order.
    QByteArray body() const;
};

// Which chats left the account since the previous call.
struct RemovedChats {
    QStringList chatIds;
    // Handed back as "since" on the next call.
    QString syncedAt;
};

// The endpoints on chats as a whole (not their messages) and on drafts kept on
// the server. Refusals reach the caller as ApiException; nothing is kept here.
class ApiChats {
public:
    ApiChats() = delete;

    // One page of the main list, the archive or the message requests. The
    // cursor goes into the query exactly as the server gave it.
    static QCoro::Task<Page<Chat>> listChats(ApiService &api, std::optional<QString> cursor = std::nullopt,
                                             bool archived = false, bool requests = false);
    static QCoro::Task<Chat> getChat(ApiService &api, QString chatId);
    // 0 when the server names no count.
    static QCoro::Task<qint64> messageRequestCount(ApiService &api);
    // `since` is the "synced_at" of the previous call, none the first time.
    static QCoro::Task<RemovedChats> removedChats(ApiService &api, std::optional<QString> since);
    static QCoro::Task<Chat> acceptMessageRequest(ApiService &api, QString chatId);
    // The account's own saved-messages chat.
    static QCoro::Task<Chat> savedMessages(ApiService &api);
    // The one-to-one chat with that user (made when there is none yet).
    static QCoro::Task<Chat> createDirectChat(ApiService &api, QString peerUserId);
    static QCoro::Task<> deleteDirectChat(ApiService &api, QString chatId, bool forEveryone);
    static QCoro::Task<> clearHistory(ApiService &api, QString chatId, bool forMe = false);
    // The server's answer object as it stands ("archived", "pinned", "is_muted",
    // "wallpaper_url", …).
    static QCoro::Task<QJsonObject> updateChatPreferences(ApiService &api, QString chatId,
                                                          ChatPreferences preferences);
    // None turns the timer off; the answer is the timer now set (none: off).
    static QCoro::Task<std::optional<qint64>> setAutoDelete(ApiService &api, QString chatId,
                                                            std::optional<qint64> seconds);
    // The signed-in user's direct-message chat with that channel.
    static QCoro::Task<Chat> openDirectMessages(ApiService &api, QString channelChatId);
    // The direct-message chats the channel has received.
    static QCoro::Task<QList<Chat>> listDirectMessages(ApiService &api, QString channelChatId);
    // Whether the channel now takes direct messages.
    static QCoro::Task<bool> setDirectMessages(ApiService &api, QString channelChatId, bool enabled);

    // --- drafts kept on the server --------------------------------------------------
    static QCoro::Task<> saveDraft(ApiService &api, QString chatId, QString text);
    static QCoro::Task<> clearDraft(ApiService &api, QString chatId);
    // How many drafts were removed (0 when the server names no count).
    static QCoro::Task<qint64> clearAllDrafts(ApiService &api);
};
