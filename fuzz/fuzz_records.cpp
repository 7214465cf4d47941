// Feeds arbitrary bytes to the strict JSON parser and every record reader built
// on it. A reader may refuse input only with JsonTypeError; any other exception,
// crash, hang or sanitizer report is a finding. Derived values and text helpers
// run on whatever was read, since screens call them on server data too.
#include "models/AccessRequest.h"
#include "models/AdminLogEntry.h"
#include "models/Call.h"
#include "models/CallLogEntry.h"
#include "models/ChannelAnalytics.h"
#include "models/Chat.h"
#include "models/ChatFilesPage.h"
#include "models/ChatPreview.h"
#include "models/ChatReport.h"
#include "models/CommunityPage.h"
#include "models/Contact.h"
#include "models/Device.h"
#include "models/DiscoverChannel.h"
#include "models/DriveItem.h"
#include "models/DriveListing.h"
#include "models/Folder.h"
#include "models/Gif.h"
#include "models/GroupBan.h"
#include "models/GroupMember.h"
#include "models/HelpContent.h"
#include "models/Invite.h"
#include "models/JoinOutcome.h"
#include "models/JoinRequest.h"
#include "models/JsonTypeError.h"
#include "models/LongText.h"
#include "models/MemberRestriction.h"
#include "models/Message.h"
#include "models/MessageTexts.h"
#include "models/PrivacyExceptions.h"
#include "models/ProfilePhoto.h"
#include "models/PublicShare.h"
#include "models/QRLoginRequest.h"
#include "models/Receipt.h"
#include "models/RemovedFile.h"
#include "models/ResolvedName.h"
#include "models/ScheduledMessage.h"
#include "models/SearchResults.h"
#include "models/ShareLink.h"
#include "models/SharedWithMePage.h"
#include "models/SimilarChannel.h"
#include "models/StickerPack.h"
#include "models/StorageUsage.h"
#include "models/Story.h"
#include "models/StoryViewer.h"
#include "models/SupportMessage.h"
#include "models/Topic.h"
#include "models/User.h"
#include "models/WebOrigin.h"

#include <QtCore/QByteArrayView>

#include <cstdint>

QString webOrigin()
{
    return QStringLiteral("https://kestrano.app");
}

namespace {

template <typename Read> void attempt(Read &&read)
{
    try {
        read();
    } catch (const JsonTypeError &) {
    }
}

void exerciseChat(const Chat &chat)
{
    (void)chat.title();
    (void)chat.displayAvatarUrl();
    (void)chat.rowActivity();
    (void)chat.canSendAnything();
    (void)chat.contentLocked();
    (void)chat.hasRight(QStringLiteral("ban_users"));
    if (const auto line = chat.previewLine())
        (void)line->display();
    (void)receiptOf(chat, chat->lastSequence, chat->peerLastDeliveredSequence, chat->peerLastReadSequence);
    (void)chat.copyWith({.directMessages = true, .clearCommunity = true});
}

void exerciseMessage(const Message &message)
{
    (void)message.placeholderText();
    (void)message.mentions(message->senderId);
    (void)messagePreview(message->type, message->body, PreviewFacts{.call = message->call, .mine = true});
    (void)serviceText(message->service ? std::optional(*message->service) : std::nullopt, message->senderId,
                      ServiceTextOptions{.channel = true, .pinned = message->body});
    if (message->call)
        (void)message->call->durationLabel();
    const QString body = message->body.value_or(QString());
    const QList<TextEntity> entities = message->entities.value_or(QList<TextEntity>());
    (void)splitLongText(body, entities, 7);
    (void)linkInMessage(message->body, message->entities);
    (void)txtFileName(body);
    (void)captionTooLong(body);
}

void decodeAll(const JsonValue &value)
{
    attempt([&] { exerciseChat(Chat::fromJson(value)); });
    attempt([&] { exerciseMessage(Message::fromJson(value)); });
    attempt([&] { (void)User::fromJson(value); });
    attempt([&] { (void)Contact::fromJson(value); });
    attempt([&] { (void)Device::fromJson(value); });
    attempt([&] { (void)PrivacyExceptions::fromJson(value); });
    attempt([&] { (void)QRLoginRequest::fromJson(value).platformLabel(); });
    attempt([&] { (void)Media::fromJson(value).trackTitle(); });
    attempt([&] { (void)StickerPack::fromJson(value); });
    attempt([&] { (void)Gif::fromJson(value); });
    attempt([&] { (void)Topic::fromJson(value).label(); });
    attempt([&] { (void)GroupMember::fromJson(value).badge(); });
    attempt([&] { (void)GroupBan::fromJson(value); });
    attempt([&] { (void)ChatReport::fromJson(value); });
    attempt([&] { (void)JoinRequest::fromJson(value); });
    attempt([&] { (void)MemberRestriction::fromJson(value).denied(); });
    attempt([&] { (void)Invite::fromJson(value).usesLabel(); });
    attempt([&] { (void)Folder::fromJson(value); });
    attempt([&] { (void)SearchResults::fromJson(value); });
    attempt([&] { (void)ChannelAnalytics::fromJson(value); });
    attempt([&] { (void)JoinOutcome::fromJson(value); });
    attempt([&] { (void)ChatPreview::fromJson(value); });
    attempt([&] { (void)ResolvedName::fromJson(value); });
    attempt([&] { (void)ProfilePhoto::fromJson(value); });
    attempt([&] { (void)CommunityPage::fromJson(value); });
    attempt([&] { (void)Call::fromJson(value); });
    attempt([&] { (void)CallLogEntry::fromJson(value).outcome(); });
    attempt([&] { (void)Story::fromJson(value); });
    attempt([&] { (void)StoryViewer::fromJson(value); });
    attempt([&] { (void)SimilarChannel::fromJson(value); });
    attempt([&] { (void)DiscoverChannel::fromJson(value); });
    attempt([&] { (void)ScheduledMessage::fromJson(value); });
    attempt([&] { (void)Sticker::fromJson(value).toJson(); });
    attempt([&] { (void)AccessRequest::fromJson(value); });
    attempt([&] { (void)AdminLogEntry::fromJson(value); });
    attempt([&] { (void)ChatFilesPage::fromJson(value); });
    attempt([&] { (void)DriveItem::fromJson(value); });
    attempt([&] { (void)DriveListing::fromJson(value); });
    attempt([&] { (void)HelpContent::fromJson(value); });
    attempt([&] { (void)PublicShare::fromJson(value); });
    attempt([&] { (void)RemovedFile::fromJson(value); });
    attempt([&] { (void)ShareLink::fromJson(value); });
    attempt([&] { (void)SharedWithMePage::fromJson(value); });
    attempt([&] { (void)StorageUsage::fromJson(value); });
    attempt([&] { (void)SupportMessage::fromJson(value); });
    attempt([&] { (void)MessageSticker::tryParse(value); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    JsonValue value;
    try {
        value = JsonValue::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const JsonTypeError &) {
        return 0;
    }
    decodeAll(value);
    // Answers wrap records in "data" and lists; read those too.
    decodeAll(value["data"]);
    for (const JsonValue &item : value.toArray())
        decodeAll(item);
    for (const JsonValue &item : value["data"].toArray())
        decodeAll(item);
    // The round trip through Qt's tree must not lose or break anything either.
    (void)JsonValue::fromQt(value.toQt());
    return 0;
}
