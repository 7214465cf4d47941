#pragma once

#include "core/net/Page.h"
#include "records/Message.h"
#include "records/Poll.h"
#include "records/PublicUser.h"
#include "records/ScheduledMessage.h"
#include "records/TextEntity.h"
#include "records/UnreadMention.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class ApiService;
class JsonBody;

// Where a page of messages starts. All given values go into the query as held.
struct MessagePageQuery {
    // The "next_cursor" of the last page: older messages.
    std::optional<QString> cursor;
    // A message id: the page around that message.
    std::optional<QString> around;
    // The "prev_cursor" of an earlier page: newer messages.
    std::optional<QString> after;
};

// The optional parts of a text message. The flags go out only when true.
struct SendTextOptions {
    // Lets the chat store match the server's copy of its pending message.
    std::optional<QString> clientMessageId;
    QList<TextEntity> entities;
    bool noLinkPreview = false;
    std::optional<QString> replyToMessageId;
    bool silent = false;
};

// The optional parts of a media message.
struct SendMediaOptions {
    std::optional<QString> albumId;
    std::optional<QString> caption;
    std::optional<QString> clientMessageId;
    bool silent = false;
    bool spoiler = false;
    // For example "round" for a round video.
    std::optional<QString> videoKind;
    // The caption's formatting.
    QList<TextEntity> entities;
};

// The optional parts of a scheduled message.
struct ScheduleOptions {
    std::optional<QString> mediaId;
    bool silent = false;
    std::optional<QString> topicId;
    QString type = QStringLiteral("text");
    QList<TextEntity> entities;
};

// Who has seen a message.
struct SeenBy {
    // Some readers are not named (a channel, say).
    bool anonymousReaders = false;
    // User id → when that user read it; users without a readable time are left out.
    QHash<QString, QDateTime> readAt;
    QList<PublicUser> users;
};

// The endpoints on the messages of one chat. Each carries one request; the
// chat store owns pending sends, client message ids and retries. Answers that
// are a stored message of the chat's pages also refresh the offline copy of
// those pages (only a successful answer reaches it).
class ApiMessages {
public:
    ApiMessages() = delete;

    // --- reading ----------------------------------------------------------------------
    static QCoro::Task<Page<Message>> listMessages(ApiService &api, QString chatId,
                                                   std::optional<QString> topicId,
                                                   MessagePageQuery query = {});
    static QCoro::Task<Message> getMessage(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<QList<Message>> searchInChat(ApiService &api, QString chatId, QString text);
    // Categories: "media", "files", "music", "voice", "links".
    static QCoro::Task<Page<Message>> sharedMedia(ApiService &api, QString chatId, QString category,
                                                  std::optional<QString> cursor = std::nullopt);
    static QCoro::Task<QList<Message>> listPinned(ApiService &api, QString chatId);
    static QCoro::Task<QList<Message>> listStarred(ApiService &api, QString chatId);
    // The comments on a channel post.
    static QCoro::Task<QList<Message>> listComments(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<QList<ScheduledMessage>> listScheduled(ApiService &api, QString chatId);
    static QCoro::Task<QList<UnreadMention>> unreadMentions(ApiService &api, QString chatId);
    static QCoro::Task<SeenBy> seenBy(ApiService &api, QString chatId, QString messageId);

    // --- sending ----------------------------------------------------------------------
    static QCoro::Task<Message> sendText(ApiService &api, QString chatId, QString text,
                                         std::optional<QString> topicId, SendTextOptions options = {});
    // `category` is the media category name: "image", "video", "audio" or "document".
    static QCoro::Task<Message> sendMedia(ApiService &api, QString chatId, QString category, QString mediaId,
                                          std::optional<QString> replyToMessageId,
                                          std::optional<QString> topicId, SendMediaOptions options = {});
    static QCoro::Task<Message> sendSticker(ApiService &api, QString chatId, QString stickerId,
                                            std::optional<QString> replyToMessageId,
                                            std::optional<QString> topicId);
    static QCoro::Task<Message> sendContact(ApiService &api, QString chatId, QString displayName,
                                            QString phoneNumber, std::optional<QString> topicId);
    // A live period makes it a live location.
    static QCoro::Task<Message> sendLocation(ApiService &api, QString chatId, double latitude,
                                             double longitude, std::optional<double> accuracyMetres,
                                             std::optional<qint64> livePeriodSeconds,
                                             std::optional<QString> topicId);
    static QCoro::Task<Message> createPoll(ApiService &api, QString chatId, bool anonymous,
                                           bool multipleChoice, QStringList options, QString question,
                                           std::optional<QString> topicId);
    static QCoro::Task<Message> postComment(ApiService &api, QString chatId, QString postMessageId,
                                            QString text);
    // The send time may be in any time zone; it goes out in UTC.
    static QCoro::Task<ScheduledMessage> scheduleMessage(ApiService &api, QString chatId,
                                                         std::optional<QString> text, QDateTime sendAt,
                                                         ScheduleOptions options = {});
    // The new copies in the target chat.
    static QCoro::Task<QList<Message>> forwardMessages(ApiService &api, QString chatId,
                                                       QStringList messageIds, QString toChatId,
                                                       bool hideSender, bool silent,
                                                       std::optional<QString> toTopicId);

    // --- changing ---------------------------------------------------------------------
    static QCoro::Task<Message> editMessage(ApiService &api, QString chatId, QString messageId, QString text,
                                            QList<TextEntity> entities);
    // The changed message, or none when the server answers without one.
    static QCoro::Task<std::optional<Message>> deleteMessage(ApiService &api, QString chatId,
                                                             QString messageId, bool forEveryone);
    static QCoro::Task<Message> pinMessage(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<Message> unpinMessage(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<Message> setStarred(ApiService &api, QString chatId, QString messageId, bool starred);
    static QCoro::Task<Message> setReaction(ApiService &api, QString chatId, QString messageId,
                                            QString emoji);
    static QCoro::Task<Message> removeReaction(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<Poll> votePoll(ApiService &api, QString chatId, QString pollId, QStringList optionIds);
    static QCoro::Task<Message> updateLiveLocation(ApiService &api, QString chatId, QString messageId,
                                                   double latitude, double longitude, double accuracy,
                                                   std::optional<double> heading = std::nullopt);
    static QCoro::Task<Message> stopLiveLocation(ApiService &api, QString chatId, QString messageId);
    static QCoro::Task<> cancelScheduled(ApiService &api, QString chatId, QString scheduledId);
    static QCoro::Task<> markRead(ApiService &api, QString chatId, qint64 sequence,
                                  std::optional<QString> topicId = std::nullopt);
    static QCoro::Task<> recordView(ApiService &api, QString chatId, QString messageId);

    // --- reports and translation ------------------------------------------------------
    static QCoro::Task<> reportMessages(ApiService &api, QString chatId, QStringList messageIds,
                                        QString reason, std::optional<QString> details);
    static QCoro::Task<> reportMessage(ApiService &api, QString chatId, QString messageId, QString reason,
                                       std::optional<QString> details);
    // The empty text when the server names none.
    static QCoro::Task<QString> translate(ApiService &api, QString text, QString targetLanguage);
    // In the order of the texts sent.
    static QCoro::Task<QStringList> translateBatch(ApiService &api, QStringList texts,
                                                   QString targetLanguage);

    // The body of every report (messages and users): "reason", then the details
    // trimmed, only when something is left.
    static void addReportBody(JsonBody &body, const QString &reason, const std::optional<QString> &details);
};
