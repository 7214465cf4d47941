// Feeds arbitrary bytes to the strict JSON parser and every record reader built
// on it. A reader may refuse input only with JsonTypeError; any other exception,
// crash, hang or sanitizer report is a finding. Derived values and text helpers
// run on whatever was read, since screens call them on server data too.
#include "records/AccessRequest.h"
#include "records/AdminLogEntry.h"
#include "records/Call.h"
#include "records/CallLogEntry.h"
#include "records/ChannelAnalytics.h"
#include "records/Chat.h"
#include "records/ChatFilesPage.h"
#include "records/ChatPreview.h"
#include "records/ChatReport.h"
#include "records/CommunityPage.h"
#include "records/Contact.h"
#include "records/Device.h"
#include "records/DiscoverChannel.h"
#include "records/DriveItem.h"
#include "records/DriveListing.h"
#include "records/Folder.h"
#include "records/Gif.h"
#include "records/GroupBan.h"
#include "records/GroupMember.h"
#include "records/HelpContent.h"
#include "records/Invite.h"
#include "records/JoinOutcome.h"
#include "records/JoinRequest.h"
#include "records/JsonReader.h"
#include "records/JsonTape.h"
#include "records/JsonTypeError.h"
#include "records/MemberRestriction.h"
#include "records/Message.h"
#include "records/MessageTexts.h"
#include "records/PrivacyExceptions.h"
#include "records/ProfilePhoto.h"
#include "records/PublicShare.h"
#include "records/QRLoginRequest.h"
#include "records/Receipt.h"
#include "records/RemovedFile.h"
#include "records/ResolvedName.h"
#include "records/ScheduledMessage.h"
#include "records/SearchResults.h"
#include "records/ShareLink.h"
#include "records/SharedWithMePage.h"
#include "records/SimilarChannel.h"
#include "records/StickerPack.h"
#include "records/StorageUsage.h"
#include "records/Story.h"
#include "records/StoryViewer.h"
#include "records/SupportMessage.h"
#include "records/Topic.h"
#include "records/User.h"
#include "services/chats/LongText.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cstdint>

namespace {

// Runs one read on its own, so a refusal by one reader does not keep the next ones from their
// turn. The callable runs before this returns, which is why the callers' lambdas may capture their
// locals by reference.
template <typename Read> void attempt(Read &&read)
{
    // Only JsonTypeError is swallowed. Anything else passes through the callers and out of the
    // fuzz entry point, which stops the run. A JsonTypeError from a call made on the finished
    // record, inside the same lambda, counts as a refusal too.
    try {
        read();
    } catch (const JsonTypeError &) {
    }
}

// Takes chats from both routes, the JsonValue tree in decodeAll and the flat tape in compareTape.
// The results are dropped: what counts is that each call returns.
void exerciseChat(const Chat &chat)
{
    (void)chat.title();
    (void)chat.displayAvatarUrl();
    (void)chat.rowActivity();
    (void)chat.canSendAnything();
    (void)chat.contentLocked();
    (void)chat.hasRight(QStringLiteral("ban_users"));
    // A chat may have no preview line, so display() runs only when there is one.
    if (const auto line = chat.previewLine())
        (void)line->display();
    (void)receiptOf(chat, chat->lastSequence, chat->peerLastDeliveredSequence, chat->peerLastReadSequence);
    (void)chat.copyWith({.directMessages = true, .clearCommunity = true});
}

// The sender's id from the input doubles as the viewer's id in mentions() and serviceText(), so
// those calls compare against data that was read and not against a fixed name.
void exerciseMessage(const Message &message)
{
    (void)message.placeholderText();
    (void)message.mentions(message->senderId);
    (void)messagePreview(message->type, message->body,
                         PreviewFacts{.call = message.extra().call, .mine = true});
    (void)serviceText(message->service ? std::optional(*message->service) : std::nullopt, message->senderId,
                      ServiceTextOptions{.channel = true, .pinned = message->body});
    if (message.extra().call)
        (void)message.extra().call->durationLabel();
    // A missing body or entity list becomes an empty one, so the splitter and the file name helper
    // also run for messages without text. The entities go on exactly as read; nothing here checks
    // that they lie inside the body.
    const QString body = message->body.value_or(QString());
    const QList<TextEntity> entities = message->entities.value_or(QList<TextEntity>());
    (void)splitLongText(body, entities, 7);
    (void)linkInMessage(message->body, message->entities);
    (void)txtFileName(body);
    (void)captionTooLong(body);
}

// Offers the same value to every reader, whatever its shape, since nothing here says which record
// it is. A value refused as a Chat still reaches Message, User and the rest. A new record type
// needs its own line here to be covered.
void decodeAll(const JsonValue &value)
{
    attempt([&] { exerciseChat(Chat::fromJson(value)); });
    attempt([&] { exerciseMessage(Message::fromJson(value)); });
    attempt([&] { (void)User::fromJson(value); });
    attempt([&] { (void)Contact::fromJson(value); });
    attempt([&] { (void)Device::fromJson(value); });
    attempt([&] { (void)PrivacyExceptions::fromJson(value); });
    // Here and in the similar lines below, the derived call runs only when fromJson returned a
    // record; a refusal skips it.
    attempt([&] { (void)QRLoginRequest::fromJson(value).platformLabel(); });
    attempt([&] { (void)Media::fromJson(value).trackTitle(); });
    // The two extra arguments are fixed, so the outcome depends on the input alone and a finding
    // can be replayed.
    attempt([&] { (void)StickerPack::fromJson(value, {}, QStringLiteral("https://kestrano.app")); });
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
    // Writes the accepted sticker back out, so the writer also meets whatever values the reader
    // let through.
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

// The flat parse that reads the cached lists must accept what Qt's parser
// accepts, with the same values, and refuse what it refuses; a chat read
// from it may fail only as any record read does.
void compareTape(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Stays empty when Qt refuses the text, so both sides show a refusal the same way and can be
    // compared below.
    std::optional<JsonValue> qt;
    // After a parse without error the document is an object or a list, so what is not an object
    // can be taken as a list.
    if (error.error == QJsonParseError::NoError)
        qt = document.isObject() ? JsonValue::fromQt(document.object())
                                 : JsonValue::fromQt(QJsonValue(document.array()));
    std::optional<JsonTape> tape;
    try {
        // If the constructor throws, the optional stays empty, which records the refusal.
        tape.emplace(bytes);
    } catch (const JsonTypeError &) {
    }
    // Qt's parser takes only an object or a list at the top.
    if (tape && !tape->isObject(tape->root()) && !tape->isArray(tape->root()))
        return;
    // Passes when both refuse, or when both accept and the trees are equal. For "[1" both are
    // empty and the second half is skipped; if only one side accepts, the first half traps. The
    // tape is dereferenced only once both are known to hold a value. A trap is no exception, so no
    // catch can hide it.
    if (tape.has_value() != qt.has_value() || (qt && !(tape->toJsonValue(tape->root()) == *qt)))
        __builtin_trap();
    // A list at the top is compared above but not read as a chat.
    if (tape && tape->isObject(tape->root()))
        attempt([&] { exerciseChat(Chat::fromReader(JsonReader(*tape, tape->root()))); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Comes before the strict parse, because a text refused there ends the function and would
    // never be compared.
    compareTape(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    JsonValue value;
    try {
        // The view reads the fuzzer's own buffer, which has no closing NUL, unlike the QByteArray
        // copy above. A parser that runs one byte past the end is therefore caught here by the
        // address sanitizer.
        value = JsonValue::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const JsonTypeError &) {
        return 0;
    }
    decodeAll(value);
    // Answers wrap records in "data" and lists; read those too.
    decodeAll(value["data"]);
    // Indexing and toArray() run outside attempt, so they have to take a value of any kind without
    // throwing. For {"data":[a,b]} decodeAll gets the whole object, the list, then a and b; a
    // "data" inside a or b is not unwrapped again.
    for (const JsonValue &item : value.toArray())
        decodeAll(item);
    for (const JsonValue &item : value["data"].toArray())
        decodeAll(item);
    // The round trip through Qt's tree must not lose or break anything either.
    (void)JsonValue::fromQt(value.toQt());
    return 0;
}
