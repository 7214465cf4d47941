#pragma once

#include "records/ChatKind.h"
#include "records/ChatMore.h"
#include "records/LastMessage.h"
#include "records/PublicUser.h"
#include "records/SharedOptional.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

#include <memory>
#include <optional>

// The fields of one chat as the account sees it, named after the server's keys.
// Large or rare parts most chats lack are SharedOptional: a pointer when absent.
class JsonReader;

struct ChatData {
    // User-provided on purpose: every member starts from its own initializer,
    // and a new record (thousands at a time) is not first zeroed as a whole,
    // as value-initialization does with an implicit constructor.
    ChatData() {}

    QString id;
    QString type; // "direct", "group", "channel", "channel_dm" or as sent
    // Groups and channels have none; a changed copy of the chat shares it.
    SharedOptional<PublicUser> peer;
    std::optional<QString> name;
    std::optional<qint64> memberCount;
    SharedOptional<QString> myRole;
    SharedOptional<QString> avatarUrl;
    qint64 lastSequence = 0;
    qint64 unreadCount = 0;
    qint64 unreadMentionsCount = 0;
    std::optional<QDateTime> lastMessageAt;
    // Shared by the copies a chat goes through until the next message.
    SharedOptional<LastMessage> lastMessage;
    std::optional<qint64> peerLastReadSequence;
    std::optional<qint64> peerLastDeliveredSequence;
    QString createdAt;
    SharedOptional<QString> draft;
    // The rest, when there is any (read through more()).
    SharedOptional<ChatMore> rare;
    // The flags last, side by side: spread between the wider members each
    // would take eight bytes of a record there are thousands of.
    bool isOwner = false;
    bool archived = false;
    bool pinned = false;
    bool isMuted = false;
    bool isSavedMessages = false;
    bool isService = false;
    bool isRequest = false;
    bool joinApproval = false;
    bool aggressiveAntispam = false;
    bool protectedContent = false;
    bool commentsEnabled = true;
    bool isForum = false;
    std::optional<bool> historyVisible;
    std::optional<bool> signMessages;
    std::optional<bool> directMessages;

    // The rare fields; empty ones when there are none.
    const ChatMore &more() const;
    // Keeps the fields unless they are all empty.
    void setMore(ChatMore more);
};

// The chat list's line for a chat: a text and, when there is one, the sender label
// shown before it.
struct PreviewLine {
    QString text;
    std::optional<QString> senderLabel;
    // "label: text", or the text alone.
    QString display() const { return senderLabel ? *senderLabel + QStringLiteral(": ") + text : text; }
    bool operator==(const PreviewLine &) const = default;
};

// One conversation as the signed-in account sees it. Immutable and implicitly
// shared; the chat store replaces it with a changed copy made by copyWith.
class Chat {
public:
    Chat();
    static Chat fromJson(const JsonValue &json, const QString &path = {});
    // Straight from Qt's tree, without a copy of it.
    static Chat fromQt(const QJsonObject &json);
    static Chat fromReader(const JsonReader &in);

    const ChatData *operator->() const { return m_data.get(); }
    const ChatData &data() const { return *m_data; }

    // The answer of the set-public-name endpoint; replaces all three fields.
    struct PublicName {
        std::optional<QString> publicLink;
        std::optional<QString> username;
        std::optional<QString> visibility;
    };
    // The account's standing; replaces is_owner, my_rights, my_role and my_title.
    struct Standing {
        bool isOwner = false;
        std::optional<AdminRights> rights;
        std::optional<QString> role;
        std::optional<QString> title;
    };
    // Replaces permissions, my_permissions and restricted_until together.
    struct PermissionState {
        std::optional<GroupPermissions> permissions;
        std::optional<GroupPermissions> myPermissions;
        std::optional<QDateTime> restrictedUntil;
    };
    // A value left out keeps the field; a clear flag empties it and wins over a
    // value given in the same call.
    struct Changes {
        std::optional<QString> name;
        std::optional<QString> description;
        bool clearDescription = false;
        std::optional<PublicName> publicName;
        std::optional<Standing> standing;
        std::optional<bool> archived;
        std::optional<bool> pinned;
        std::optional<bool> isMuted;
        std::optional<QString> wallpaper;
        bool clearWallpaper = false;
        std::optional<QString> wallpaperUrl;
        bool clearWallpaperUrl = false;
        std::optional<QString> welcomeMessage;
        bool clearWelcomeMessage = false;
        std::optional<qint64> lastSequence;
        std::optional<qint64> unreadCount;
        std::optional<qint64> unreadMentionsCount;
        std::optional<QDateTime> lastMessageAt;
        std::optional<LastMessage> lastMessage;
        bool clearLastMessage = false;
        std::optional<qint64> clearedThroughSequence;
        std::optional<QString> draft;
        bool clearDraft = false;
        std::optional<qint64> autoDeleteSeconds;
        bool clearAutoDelete = false;
        std::optional<bool> protectedContent;
        std::optional<bool> historyVisible;
        std::optional<bool> isForum;
        std::optional<bool> directMessages;
        std::optional<ChatCommunity> community;
        bool clearCommunity = false;
        std::optional<ReactionSettings> reactionSettings;
        std::optional<PermissionState> permissionState;
    };
    Chat copyWith(const Changes &changes) const;

    ChatKind kind() const { return chatKindOf(m_data->type); }
    QString title() const;
    std::optional<QString> displayAvatarUrl() const;
    // What the chat list sorts by: the newest message's time, else the creation time.
    std::optional<QDateTime> rowActivity() const;
    bool hasRight(const QString &key) const;
    bool can(const QString &permission) const;
    bool canSendAnything() const;
    bool contentLocked() const;
    std::optional<PreviewLine> previewLine() const;

private:
    explicit Chat(std::shared_ptr<const ChatData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const ChatData> m_data;
};
