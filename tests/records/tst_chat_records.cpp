/*
 * Checks how the record types are read from the server's JSON, which input they refuse, and what
 * they derive from it, such as titles, preview lines and receipts. Most chat tests start from one
 * sample, kGroupChat, let withChanges replace or remove some of its keys, and read the result
 * through chatWith. A refused read throws JsonTypeError, which fails() turns into a bool. The
 * functions ending in _data fill tables whose rows are then run one by one. No state is kept
 * between tests.
 */
#include "records/AdminRights.h"
#include "records/Chat.h"
#include "records/ChatPreview.h"
#include "records/ChatReport.h"
#include "records/CommunityPage.h"
#include "records/GroupMember.h"
#include "records/Invite.h"
#include "records/JoinOutcome.h"
#include "records/JsonTypeError.h"
#include "records/MemberRestriction.h"
#include "records/Receipt.h"
#include "records/ResolvedName.h"
#include "records/SearchResults.h"
#include "records/Topic.h"

#include "RecordReads.h"

#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// A realistic group chat as the chat list returns it.
const char *const kGroupChat = R"({
  "id": "c1", "type": "group", "name": "Hikers", "member_count": 12, "my_role": "member",
  "last_sequence": 40, "unread_count": 3, "created_at": "2024-01-02T03:04:05Z",
  "last_message_at": "2024-03-01T10:00:00Z",
  "last_message": {"id": "m40", "sender_id": "u2", "sender_name": "Ann", "type": "image", "body": "  view ",
                   "sequence": 40, "created_at": "2024-03-01T10:00:00Z"},
  "my_permissions": {"send_text": true, "react": false},
  "reaction_settings": {"mode": "some", "allowed": ["👍"]},
  "community": {"id": "k1", "name": "Outdoors"},
  "draft": {"body": "half a thought"},
  "unknown_key": {"ignored": true}
})";

// Parses the base anew for each call, so changes never pile up. The values are JSON text, not
// plain strings: "\"direct\"" is a text, "5" a number and "null" a JSON null, while an empty
// QVariant() takes the key out. Changes apply to the top level, so a nested object such as
// last_message is replaced as a whole.
JsonValue withChanges(const char *base, const QVariantMap &changes)
{
    JsonValue::Object object = JsonValue::parse(base).toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // The string "null" is not a null QVariant, so a missing key and a key holding null can be
        // tested apart.
        if (it.value().isNull())
            object.remove(it.key());
        else
            object.insert(it.key(), JsonValue::parse(it.value().toByteArray()));
    }
    return object;
}

// Lets JsonTypeError through, which is what the failing rows rely on.
Chat chatWith(const QVariantMap &changes)
{
    return Chat::fromJson(withChanges(kGroupChat, changes));
}

// Tells a refused read from a good one. Any other exception passes through and fails the test, so
// a crash of another kind is not taken for a refusal.
bool fails(const std::function<void()> &read)
{
    try {
        read();
    } catch (const JsonTypeError &) {
        return true;
    }
    return false;
}

} // namespace

// Qt Test calls a slot's _data partner first and then the slot once per row; the two are matched
// by name, so they have to be renamed together.
class TestChatRecords : public QObject {
    Q_OBJECT
private slots:
    void readsChat();
    void chatsShareRepeatedTexts();
    void chatDefaultsAndFailures_data();
    void chatDefaultsAndFailures();
    void oddObjectsReadAlikeFromBothTrees_data();
    void oddObjectsReadAlikeFromBothTrees();
    void titleAndAvatar_data();
    void titleAndAvatar();
    void rowActivityFallsBackToCreation();
    void permissionsAndRights();
    void copyWithGroupsAndClears();
    void rareFieldsKeptApart();
    void previewLines_data();
    void previewLines();
    void reactionLimits();
    void receipts();
    void topicRecord();
    void administrationRecords();
    void searchResults();
    void previewsCommunitiesAndResolvedNames();
};

void TestChatRecords::readsChat()
{
    const Chat chat = Chat::fromJson(JsonValue::parse(kGroupChat));
    QCOMPARE(chat->id, u"c1"_s);
    QCOMPARE(chat->memberCount, 12);
    QCOMPARE(chat->unreadCount, 3);
    QCOMPARE(chat->lastMessage->senderName, u"Ann"_s);
    // The server sends the draft as an object with a body; the record keeps just the text.
    QCOMPARE(chat->draft, u"half a thought"_s);
    // Fields that few chats have sit in a block of their own behind more(); rareFieldsKeptApart
    // covers how it comes and goes.
    QCOMPARE(chat->more().community->name, u"Outdoors"_s);
    // The sample has no max_per_message, so 11 is the default.
    QCOMPARE(chat->more().reactionSettings->maxPerMessage, 11);
    QCOMPARE(chat->lastMessageAt->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
    // Copies share their data.
    const Chat copy = chat;
    // Compares addresses, since equal contents would not prove that nothing was copied.
    QCOMPARE(&copy.data(), &chat.data());
}

void TestChatRecords::chatsShareRepeatedTexts()
{
    // Builds a direct chat from a chat id, a peer id and the last message's sender id. The pieces
    // are glued together as JSON text, so the ids must not contain quotes.
    const auto direct = [](const char *id, const char *peer, const char *sender) {
        return chatWith({{u"id"_s, QByteArray("\"") + id + '"'},
                         {u"type"_s, "\"direct\""},
                         {u"peer"_s, QByteArray(R"({"id": ")") + peer + R"(", "display_name": "Bo"})"},
                         {u"last_message"_s, QByteArray(R"({"id": "m", "sender_id": ")") + sender +
                                                 R"(", "type": "text", "body": "hi", "sequence": 1,
                                                     "created_at": "2024-03-01T10:00:00Z"})"}});
    };
    const Chat first = direct("c1", "u1", "u1");
    const Chat second = direct("c2", "u2", "u2");
    // The sender differs from the peer here, so the peer's id must not be put in its place.
    const Chat fromMe = direct("c3", "u3", "me");
    QCOMPARE(second->type, u"direct"_s);
    // One block of text for all (a built-in one needs no block at all).
    QCOMPARE(second->type.constData(), first->type.constData());
    QCOMPARE(second->lastMessage->type, u"text"_s);
    QCOMPARE(second->lastMessage->type.constData(), first->lastMessage->type.constData());
    QCOMPARE(second->lastMessage->senderId, u"u2"_s);
    // When the last message comes from the peer, "u2" is stored once and used by both fields.
    // isSharedWith looks at the buffer, which an equal text in a second buffer would not satisfy.
    QVERIFY(second->lastMessage->senderId.isSharedWith(second->peer->id));
    // A last message of someone else keeps its own sender.
    QCOMPARE(fromMe->lastMessage->senderId, u"me"_s);
    QCOMPARE(fromMe->peer->id, u"u3"_s);
    // A kind this client does not know stays as sent.
    QCOMPARE(chatWith({{u"type"_s, "\"guild\""}})->type, u"guild"_s);
}

void TestChatRecords::chatDefaultsAndFailures_data()
{
    // The changes are in the form withChanges takes; fails says whether the read must throw.
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<bool>("fails");
    // This row leaves the key out and the next one sends null for another counter; for a required
    // counter both are errors.
    QTest::newRow("no last_sequence") << QVariantMap{{"last_sequence", QVariant()}} << true;
    QTest::newRow("unread_count null") << QVariantMap{{"unread_count", "null"}} << true;
    // A whole value is not enough: a number written with a fraction is refused for this field.
    QTest::newRow("last_sequence 40.0") << QVariantMap{{"last_sequence", "40.0"}} << true;
    // 2^53 + 1 must survive exactly, which it would not as a double; the test body compares the
    // value.
    QTest::newRow("huge last_sequence") << QVariantMap{{"last_sequence", "9007199254740993"}} << false;
    QTest::newRow("no created_at") << QVariantMap{{"created_at", QVariant()}} << true;
    QTest::newRow("bad last_message_at") << QVariantMap{{"last_message_at", "\"soon\""}} << true;
    QTest::newRow("name is a number") << QVariantMap{{"name", "5"}} << true;
    // A key the record does not hold is never checked.
    QTest::newRow("unknown key of odd type") << QVariantMap{{"muted_until", "5"}} << false;
    // A community of the wrong type does not fail the chat, but one that is an object is read
    // strictly, as the next row shows. A peer of the wrong type does fail, see "wrong type for an
    // object" below.
    QTest::newRow("community is text") << QVariantMap{{"community", "\"k1\""}} << false;
    QTest::newRow("community without name") << QVariantMap{{"community", R"({"id":"k1"})"}} << true;
    QTest::newRow("rights not an object") << QVariantMap{{"my_rights", "[]"}} << true;
    QTest::newRow("permission not a bool") << QVariantMap{{"my_permissions", R"({"react": 1})"}} << true;
    QTest::newRow("peer without id") << QVariantMap{{"peer", R"({"display_name":"X"})"}} << true;
    QTest::newRow("last message without created_at")
        << QVariantMap{{"last_message", R"({"id":"m","sender_id":"u"})"}} << true;
    // Numbers inside the last message are read more loosely than the chat's own: 7.9 becomes 7,
    // while 40.0 as the chat's last_sequence is refused. The date without a time is accepted as
    // well.
    QTest::newRow("last message sequence 7.9")
        << QVariantMap{{"last_message",
                        R"({"id":"m","sender_id":"u","sequence":7.9,"created_at":"2024-01-01"})"}}
        << false;
    // The looser reading does not extend to the reaction settings.
    QTest::newRow("reaction settings max 10.0")
        << QVariantMap{{"reaction_settings", R"({"max_per_message": 10.0})"}} << true;
    QTest::newRow("direct_messages_of without user")
        << QVariantMap{{"direct_messages_of", R"({"channel":{"id":"ch"}})"}} << true;
}

void TestChatRecords::chatDefaultsAndFailures()
{
    QFETCH(QVariantMap, changes);
    QFETCH(bool, fails);
    // The local bool made by QFETCH hides the helper of the same name, hence the leading colons.
    QCOMPARE(::fails([&] { chatWith(changes); }), fails);
    // Reading the chat again below would throw, so the failing rows end here.
    if (fails)
        return;
    const Chat chat = chatWith(changes);
    // None of these keys is in the sample or in a row that can be read, so these are the defaults.
    QCOMPARE(chat->unreadMentionsCount, 0);
    QCOMPARE(chat->archived, false);
    QCOMPARE(chat->commentsEnabled, true);
    QVERIFY(!chat->historyVisible.has_value());
    // Of the rows that change last_message, just the one with sequence 7.9 gets this far, so the
    // expected value can be fixed.
    if (changes.contains(u"last_message"_s))
        QCOMPARE(chat->lastMessage->sequence, 7);
    if (changes.contains(u"last_sequence"_s))
        QCOMPARE(chat->lastSequence, Q_INT64_C(9007199254740993));
}

void TestChatRecords::oddObjectsReadAlikeFromBothTrees_data()
{
    // Each row is a whole chat: its text, the key path a read must fail at
    // (empty: it reads), and the name and comment switch it must read as.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failsAt");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("commentsEnabled");
    // The required members without their braces, so that a row can append its own. There is no
    // name among them; an absent name is compared as "none".
    const QByteArray base = R"("id":"c1","type":"group","last_sequence":1,"unread_count":0,)"
                            R"("created_at":"2024-01-02T03:04:05Z")";
    // Keys are matched exactly. "NAME" holds a number and "comments_enabled " ends in a space, yet
    // neither causes a failure or changes a value, because both count as unknown.
    QTest::newRow("unknown and differently cased keys")
        << "{" + base + R"(,"name":"Hikers","Name":"X","NAME":5,"zzz":{"a":[1]},"comments_enabled ":false})"
        << QString() << u"Hikers"_s << true;
    QTest::newRow("null reads as absent")
        << "{" + base + R"(,"name":null,"comments_enabled":null,"peer":null,"last_message":null})"
        << QString() << u"none"_s << true;
    QTest::newRow("a repeated key: the last one counts")
        << "{" + base + R"(,"name":"First","comments_enabled":true,"name":"Last","comments_enabled":false})"
        << QString() << u"Last"_s << false;
    // Only the value that counts in the end is checked, so the number given first does no harm.
    QTest::newRow("a repeated key: a bad one overridden")
        << "{" + base + R"(,"name":5,"name":"Fine"})" << QString() << u"Fine"_s << true;
    // Several bad members: the first in reading order is named, not the
    // first in key order ("archived" sorts before "type").
    QTest::newRow("first bad member in reading order")
        << QByteArray(R"({"id":"c1","type":5,"archived":"yes","last_sequence":1,"unread_count":0,)"
                      R"("created_at":"2024-01-02T03:04:05Z"})")
        << u"type"_s << QString() << true;
    QTest::newRow("missing required member before a bad one")
        << QByteArray(R"({"type":"group","name":5,"last_sequence":1,"unread_count":0,)"
                      R"("created_at":"2024-01-02T03:04:05Z"})")
        << u"id"_s << QString() << true;
    // A null in a required member is reported at that member's own key, the same as if it were
    // missing.
    QTest::newRow("required member null")
        << "{" + base + R"(,"created_at":null})" << u"created_at"_s << QString() << true;
    QTest::newRow("wrong type for an object")
        << "{" + base + R"(,"peer":"u1"})" << u"peer"_s << QString() << true;
    // Both sender_id and body are wrong; the first one is named, with the path from the outer
    // object joined by a dot.
    QTest::newRow("nested: first bad member in reading order")
        << "{" + base +
               R"(,"last_message":{"id":"m","sender_id":5,"body":7,"created_at":"2024-01-02T03:04:05Z"}})"
        << u"last_message.sender_id"_s << QString() << true;
    // The missing id is reported although is_online, which is present, has the wrong type.
    QTest::newRow("nested: missing required member")
        << "{" + base + R"(,"peer":{"display_name":"Ann","is_online":"no"}})" << u"peer.id"_s << QString()
        << true;
    // The channel's id and the whole user are missing, and the channel is reported first. Changing
    // the order in which the two are read would change this path.
    QTest::newRow("nested: the channel's id before the subscriber")
        << "{" + base + R"(,"direct_messages_of":{"channel":{"name":"News"}}})"
        << u"direct_messages_of.channel.id"_s << QString() << true;
}

void TestChatRecords::oddObjectsReadAlikeFromBothTrees()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failsAt);
    QFETCH(QString, name);
    QFETCH(bool, commentsEnabled);
    // The same text is read through two kinds of tree, and both must give the same record or fail
    // at the same key.
    for (const RecordRead<Chat> &read : readFromBothTrees<Chat>(json)) {
        QCOMPARE(failurePath(read), failsAt);
        // The read holds a failure and no Chat, so std::get below would throw.
        if (!failsAt.isEmpty())
            continue;
        const Chat &chat = std::get<Chat>(read);
        QCOMPARE(chat->name.value_or(u"none"_s), name);
        QCOMPARE(chat->commentsEnabled, commentsEnabled);
        QCOMPARE(chat->id, u"c1"_s);
        // No row that can be read has a peer or a last message other than null.
        QVERIFY(!chat->peer && !chat->lastMessage);
    }
}

void TestChatRecords::titleAndAvatar_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("avatar"); // "none" for no address
    // Takes the key out, see withChanges.
    const QVariant none;
    QTest::newRow("group") << QVariantMap{{"avatar_url", "\"g.png\""}} << "Hikers"
                           << "g.png";
    QTest::newRow("group without name") << QVariantMap{{"name", none}} << "Untitled group"
                                        << "none";
    // An empty name is still a name; the substitute title is for a missing one.
    QTest::newRow("empty name counts") << QVariantMap{{"name", "\"\""}} << ""
                                       << "none";
    // In a direct chat both the title and the picture come from the peer. Without one, neither the
    // sample's name "Hikers" nor the chat's own avatar_url is used instead.
    QTest::newRow("direct without peer")
        << QVariantMap{{"type", "\"direct\""}, {"avatar_url", "\"g.png\""}} << "Unnamed account"
        << "none";
    // The peer has no display name, so the username steps in.
    QTest::newRow("direct with username only")
        << QVariantMap{{"type", "\"direct\""},
                       {"peer", R"({"id":"u2","username":"ann","avatar_url":"a.png"})"}}
        << "ann"
        << "a.png";
    // With its own name removed, the chat takes its title from the channel it belongs to; the next
    // row has no channel either and ends at the fixed word.
    QTest::newRow("channel_dm from channel name")
        << QVariantMap{{"type", "\"channel_dm\""},
                       {"name", none},
                       {"direct_messages_of", R"({"channel":{"id":"ch","name":"News"},"user":{"id":"u3"}})"}}
        << "News"
        << "none";
    QTest::newRow("channel_dm bare") << QVariantMap{{"type", "\"channel_dm\""}, {"name", none}} << "Channel"
                                     << "none";
    // With both flags set, saved messages win over service.
    QTest::newRow("saved and service")
        << QVariantMap{{"is_saved_messages", "true"}, {"is_service", "true"}} << "Saved Messages"
        << "none";
    QTest::newRow("service") << QVariantMap{{"is_service", "true"}} << "Kestrano"
                             << "none";
}

void TestChatRecords::titleAndAvatar()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, title);
    QFETCH(QString, avatar);
    const Chat chat = chatWith(changes);
    QCOMPARE(chat.title(), title);
    QCOMPARE(chat.displayAvatarUrl().value_or(u"none"_s), avatar);
}

void TestChatRecords::rowActivityFallsBackToCreation()
{
    // The sample's created_at, since last_message_at was taken out.
    QCOMPARE(chatWith({{"last_message_at", QVariant()}}).rowActivity()->toUTC(),
             QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // created_at must be present, but a text that is no time does not fail the read; the chat then
    // has no activity time. A bad last_message_at, by contrast, is refused.
    QVERIFY(!chatWith({{"last_message_at", QVariant()}, {"created_at", "\"not a time\""}}).rowActivity());
}

void TestChatRecords::permissionsAndRights()
{
    const Chat chat = chatWith({});
    QVERIFY(chat.can(u"send_text"_s));
    QVERIFY(!chat.can(u"react"_s));
    QVERIFY(chat.can(u"send_polls"_s)); // missing key means yes
    // The sample has no my_rights, and a missing right means no, the opposite of a missing
    // permission.
    QVERIFY(!chat.hasRight(u"ban_users"_s));
    QVERIFY(chatWith({{"my_permissions", QVariant()}}).can(u"send_text"_s));
    // A service chat turns the missing permissions around: what would be allowed elsewhere is
    // denied here.
    QVERIFY(!chatWith({{"is_service", "true"}, {"my_permissions", QVariant()}}).can(u"send_text"_s));

    QVERIFY(chat.canSendAnything());
    // Every kind of sending has to be denied before canSendAnything gives up. With just send_text
    // denied, as further down, the missing keys still mean yes.
    const char *allDenied = R"({"send_text":false,"send_photos":false,"send_videos":false,"send_gifs":false,
        "send_music":false,"send_voice":false,"send_files":false,"send_polls":false})";
    QVERIFY(!chatWith({{"my_permissions", allDenied}}).canSendAnything());
    QVERIFY(chatWith({{"my_permissions", R"({"send_text":false})"}}).canSendAnything());

    // The sample's role is member. Protected content is locked for members and for someone without
    // a role, but not for a moderator.
    QVERIFY(chatWith({{"protected_content", "true"}}).contentLocked());
    QVERIFY(chatWith({{"protected_content", "true"}, {"my_role", QVariant()}}).contentLocked());
    QVERIFY(!chatWith({{"protected_content", "true"}, {"my_role", "\"moderator\""}}).contentLocked());
    QVERIFY(chatWith({{"my_rights", R"({"ban_users": true, "custom": false})"}}).hasRight(u"ban_users"_s));

    // The two empty sets are opposites: no rights are held, but a permission that is not mentioned
    // is granted.
    QVERIFY(!AdminRights{}.has(u"ban_users"_s));
    QVERIFY(GroupPermissions{}.allows(u"react"_s));
    // Turning one permission off takes that one away and leaves the rest.
    const GroupPermissions noReactions = GroupPermissions{}.withValue(u"react"_s, false);
    QVERIFY(!noReactions.allows(u"react"_s));
    QVERIFY(noReactions.allows(u"send_text"_s));
    // Compared with the count of an untouched set, so the test does not depend on how many
    // permissions there are.
    QCOMPARE(noReactions.allowedCount(), GroupPermissions{}.allowedCount() - 1);
    // Lists compare in order, so the sequence of the keys is checked along with their presence.
    QCOMPARE(AdminRights::keysFor(u"group"_s),
             QStringList({"change_info", "delete_messages", "ban_users", "invite_users", "pin_messages",
                          "manage_topics", "manage_calls", "add_admins", "remain_anonymous"}));
    QCOMPARE(AdminRights::keysFor(u"channel"_s),
             QStringList({"change_info", "post_messages", "edit_messages", "delete_messages", "ban_users",
                          "invite_users", "pin_messages", "add_admins"}));
    // Any other kind of chat offers only the rights groups and channels share.
    const QStringList shared{"change_info",  "delete_messages", "ban_users",
                             "invite_users", "pin_messages",    "add_admins"};
    QCOMPARE(AdminRights::keysFor(u"direct"_s), shared);
}

void TestChatRecords::copyWithGroupsAndClears()
{
    const Chat chat = chatWith(
        {{"username", "\"hikers\""}, {"public_link", "\"https://k/hikers\""}, {"visibility", "\"public\""}});
    // When a new value and its clear flag are both given, the flag wins.
    const Chat cleared = chat.copyWith({.draft = u"new"_s, .clearDraft = true});
    QVERIFY(!cleared->draft);
    QCOMPARE(chat->draft, u"half a thought"_s); // the original is untouched

    // Username, link and visibility change as one group, so an empty member here clears the field.
    // An empty field outside a group, such as the name further down, means no change.
    const Chat priv =
        chat.copyWith({.publicName = Chat::PublicName{std::nullopt, std::nullopt, u"private"_s}});
    QVERIFY(!priv->more().username && !priv->more().publicLink);
    QCOMPARE(priv->more().visibility, u"private"_s);

    const Chat same = chat.copyWith({.name = std::nullopt, .archived = true});
    QCOMPARE(same->name, u"Hikers"_s);
    QVERIFY(same->archived);

    // Standing is replaced as a group in the same way; its first member is the owner flag and its
    // third the role.
    const Chat standing =
        chat.copyWith({.standing = Chat::Standing{true, std::nullopt, u"admin"_s, std::nullopt}});
    QVERIFY(standing->isOwner);
    QCOMPARE(standing->myRole, u"admin"_s);

    // Starts with the chat's own flag off and no flag inside direct_messages_of, so it shows which
    // of the two the change reaches.
    const Chat dm = chatWith({{"type", "\"channel_dm\""},
                              {"direct_messages", "false"},
                              {"direct_messages_of", R"({"channel":{"id":"ch"},"user":{"id":"u3"}})"}});
    const Chat opened = dm.copyWith({.directMessages = true});
    QCOMPARE(opened->directMessages, false); // only a channel's own flag changes
    QCOMPARE(opened->more().directMessagesOf->directMessages, std::optional(true));
    // The same change on a channel does set the chat's own flag.
    const Chat channel = chatWith({{"type", "\"channel\""}}).copyWith({.directMessages = true});
    QCOMPARE(channel->directMessages, true);

    // An empty group clears its three fields at once, the sample's my_permissions included.
    const Chat noPerm = chat.copyWith({.permissionState = Chat::PermissionState{}});
    QVERIFY(!noPerm->more().myPermissions && !noPerm->more().permissions && !noPerm->more().restrictedUntil);
    QVERIFY(!chat.copyWith({.clearCommunity = true})->more().community);
}

void TestChatRecords::rareFieldsKeptApart()
{
    // Takes out what the sample has of rare fields; a description of null must not count as one
    // either.
    const Chat plain = chatWith({{"community", QVariant()},
                                 {"reaction_settings", QVariant()},
                                 {"description", "null"},
                                 {"my_permissions", QVariant()},
                                 {"permissions", QVariant()}});
    // No rare field, no block. more() can still be called and then shows every field empty.
    QVERIFY(!plain->rare);
    QVERIFY(!plain->more().description && !plain->more().community);

    const Chat group = chatWith({});
    QVERIFY(group->rare);
    // A change that leaves the rare fields alone shares them with the original.
    const Chat read = group.copyWith({.unreadCount = 0});
    // Same address, so the block was passed on and not copied.
    QCOMPARE(&read->more(), &group->more());
    QCOMPARE(read->unreadCount, 0);

    // Emptying the last of them leaves no block behind.
    const Chat described = plain.copyWith({.description = u"Trails"_s});
    QCOMPARE(described->more().description, u"Trails"_s);
    // Adding a description to the copy must not give the original a block.
    QVERIFY(!plain->rare);
    QVERIFY(!described.copyWith({.clearDescription = true})->rare);
}

void TestChatRecords::previewLines_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("line"); // display form, "none" without a last message
    // Used by two rows, so that the same service message can be compared in a group and in a
    // channel.
    const char *service = R"({"id":"m","sender_id":"u2","sender_name":"Ann","type":"service",
        "service":{"action":"photo_changed","actor_id":"u2"},"created_at":"2024-01-01T00:00:00Z"})";
    // The body "  view " is trimmed, and a caption takes the place of a description of the image.
    QTest::newRow("group media with caption") << QVariantMap{} << "Ann: view";
    QTest::newRow("no last message") << QVariantMap{{"last_message", QVariant()}} << "none";
    QTest::newRow("direct has no label") << QVariantMap{{"type", "\"direct\""}} << "view";
    // is_mine decides the label; the message carries no sender name.
    QTest::newRow("own") << QVariantMap{{"last_message", R"({"id":"m","sender_id":"me","is_mine":true,
        "body":"hi","created_at":"2024-01-01T00:00:00Z"})"}}
                         << "You: hi";
    // The sender has no name, so the line has no label although the chat is a group.
    QTest::newRow("album") << QVariantMap{{"last_message", R"({"id":"m","sender_id":"u","type":"image",
        "album_count":3,"created_at":"2024-01-01T00:00:00Z"})"}}
                           << "🖼 3 media";
    // is_mine is set here too, but a call line does not begin with "You:".
    QTest::newRow("call has no label")
        << QVariantMap{{"last_message", R"({"id":"m","sender_id":"u","type":"call",
        "is_mine":true,"call":{"call_type":"video","outcome":"cancelled"},"created_at":"2024-01-01T00:00:00Z"})"}}
        << "📞 Cancelled video call";
    QTest::newRow("service in group")
        << QVariantMap{{"last_message", service}} << "Ann changed the group photo";
    // In a channel the line does not say who changed the photo.
    QTest::newRow("service in channel")
        << QVariantMap{{"last_message", service}, {"type", "\"channel\""}} << "Channel photo updated";
    // The actor's id is the chat's own, c1, so the chat's name stands where a person's name would.
    QTest::newRow("service by the chat itself")
        << QVariantMap{{"last_message", R"({"id":"m","sender_id":"c1","type":"service",
            "service":{"action":"member_joined","actor_id":"c1"},"created_at":"2024-01-01T00:00:00Z"})"}}
        << "Hikers joined the group";
}

void TestChatRecords::previewLines()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QString, line);
    const std::optional<PreviewLine> preview = chatWith(changes).previewLine();
    // A chat without a last message has no preview line at all, which the rows write as "none".
    QCOMPARE(preview ? preview->display() : u"none"_s, line);
}

void TestChatRecords::reactionLimits()
{
    // The mode, the allowed emoji and the limit of different reactions on a message, here 1.
    const ReactionSettings one{u"all"_s, {}, 1};
    // One reaction A, and it is my own. Moving it to B removes A, so one kind is left and the
    // limit holds.
    const QList<MessageReaction> mineOnly{{u"A"_s, 1, {u"me"_s}}};
    QVERIFY(one.canAdd(u"B"_s, mineOnly, u"me"_s));
    // Here u2 also reacted with A, so A would stay next to B: two kinds against a limit of 1.
    // Joining A adds no kind and is allowed.
    const QList<MessageReaction> shared{{u"A"_s, 2, {u"me"_s, u"u2"_s}}};
    QVERIFY(!one.canAdd(u"B"_s, shared, u"me"_s));
    QVERIFY(one.canAdd(u"A"_s, shared, u"me"_s));
    QVERIFY(!(ReactionSettings{u"none"_s, {}, 11}.canAdd(u"A"_s, {}, u"me"_s)));
    QVERIFY(!(ReactionSettings{u"some"_s, {u"A"_s}, 11}.canAdd(u"B"_s, {}, u"me"_s)));
    // A mode this client does not know allows any emoji.
    QVERIFY((ReactionSettings{u"weird"_s, {}, 11}.canAdd(u"B"_s, {}, u"me"_s)));
    // An empty value means no settings, while a text where an object belongs is an error.
    QVERIFY(!ReactionSettings::maybeFromJson(JsonValue()));
    QVERIFY(fails([] { ReactionSettings::maybeFromJson(JsonValue(u"all"_s)); }));
}

void TestChatRecords::receipts()
{
    // The peer has read up to 5 and received up to 6.
    const Chat chat = chatWith({{"peer_last_read_sequence", "5"}, {"peer_last_delivered_sequence", "6"}});
    // Message 8 is past both marks of the chat, but the last argument, a read mark of 9 from
    // elsewhere, covers it. The marks include their own number: 5 is read, 6 delivered, 7 just
    // sent.
    QCOMPARE(receiptOf(chat, 8, std::nullopt, 9), Receipt::Read);
    QCOMPARE(receiptOf(chat, 5), Receipt::Read);
    QCOMPARE(receiptOf(chat, 6), Receipt::Delivered);
    QCOMPARE(receiptOf(chat, 7), Receipt::Sent);
    // The third argument is a delivered mark and raises the chat's 6 to 7.
    QCOMPARE(receiptOf(chat, 7, 7), Receipt::Delivered);
    // In a channel the peer marks are ignored, however high they are.
    QCOMPARE(receiptOf(chatWith({{"type", "\"channel\""}, {"peer_last_read_sequence", "99"}}), 1),
             Receipt::Sent);
}

void TestChatRecords::topicRecord()
{
    // A topic's numbers are read loosely: 2.7 becomes 2, and a last_sequence of 4.5 is no error,
    // unlike in a chat.
    const Topic topic = Topic::fromJson(JsonValue::parse(
        R"({"id":"t1","title":"Routes","icon_emoji":"🗺","chat_id":"c1","last_sequence":4.5,"unread_count":2.7})"));
    QCOMPARE(topic.label(), u"🗺 Routes"_s);
    QCOMPARE(topic.unreadCount, 2);
    QVERIFY(
        fails([] { Topic::fromJson(JsonValue::parse(R"({"id":"t1","title":"x"})")); })); // chat_id required
    QCOMPARE(Topic::fromJson(JsonValue::parse(R"({"id":"t","title":"Plain","chat_id":"c"})")).label(),
             u"Plain"_s);
}

void TestChatRecords::administrationRecords()
{
    // An empty title still counts as one and makes an empty badge instead of falling back to the
    // role. The "x" shows that joined_at is not refused for being no time.
    const GroupMember titled = GroupMember::fromJson(JsonValue::parse(
        R"({"user":{"id":"u1"},"role":"admin","title":"","joined_at":"x","rights":{"ban_users":true}})"));
    QCOMPARE(titled.badge(), u""_s);
    QVERIFY(titled.rights->has(u"ban_users"_s));
    // Ownership goes before the role admin in the badge.
    const GroupMember owner = GroupMember::fromJson(
        JsonValue::parse(R"({"user":{"id":"u1"},"role":"admin","is_owner":true,"joined_at":"x"})"));
    QCOMPARE(owner.badge(), u"owner"_s);
    // A plain member without a title has no badge; the next check shows that joined_at itself must
    // be there.
    QVERIFY(!GroupMember::fromJson(JsonValue::parse(R"({"user":{"id":"u"},"role":"member","joined_at":"x"})"))
                 .badge());
    QVERIFY(fails([] { GroupMember::fromJson(JsonValue::parse(R"({"user":{"id":"u"},"role":"member"})")); }));

    const MemberRestriction restriction = MemberRestriction::fromJson(JsonValue::parse(
        R"({"user":{"id":"u"},"permissions":{"send_gifs":false,"react":false,"send_text":true},
            "until":"2030-01-01T00:00:00Z","created_at":"2024-01-01T00:00:00Z"})"));
    // send_text is true and so is not listed, and neither are the permissions that were not sent.
    QCOMPARE(restriction.denied(), QStringList({"send_gifs", "react"}));
    QVERIFY(fails([] {
        MemberRestriction::fromJson(
            JsonValue::parse(R"({"user":{"id":"u"},"created_at":"2024-01-01T00:00:00Z"})"));
    }));

    const ChatReport report = ChatReport::fromJson(
        JsonValue::parse(R"({"id":"r","message":{"live":true},"created_at":"x","resolution":"open"})"));
    // No reason was sent, so "other" is the default.
    QCOMPARE(report.reason, u"other"_s);
    QVERIFY(report.messageLive && !report.messageType && !report.messageExcerpt);

    const Invite invite =
        Invite::fromJson(JsonValue::parse(R"({"code":"abc","use_count":3,"created_at":"x"})"));
    // Without max_uses the label names the joins alone; with it, it shows both numbers.
    QCOMPARE(invite.usesLabel(), u"3 joined"_s);
    QCOMPARE(
        Invite::fromJson(JsonValue::parse(R"({"code":"a","use_count":5,"max_uses":10,"created_at":"x"})"))
            .usesLabel(),
        u"5 / 10 joined"_s);
    // use_count is read strictly, so 5.0 is refused although its value is whole.
    QVERIFY(fails(
        [] { Invite::fromJson(JsonValue::parse(R"({"code":"a","use_count":5.0,"created_at":"x"})")); }));

    // The same answer is either a note that approval is pending or, as below, the joined chat
    // itself at the top level.
    QVERIFY(JoinOutcome::fromJson(JsonValue::parse(R"({"pending_approval":true,"chat_id":"c1"})"))
                .pendingApproval());
    QCOMPARE((*JoinOutcome::fromJson(JsonValue::parse(kGroupChat)).chat)->id, u"c1"_s);
}

void TestChatRecords::searchResults()
{
    // Leaves out channels and files, which then read as empty lists, and gives the second message
    // an empty sender name.
    const char *answer = R"({"users":[{"id":"u1"}],"chats":[],"messages":[
        {"id":"m1","chat_id":"c","sender_id":"u","sequence":1,"type":"text","created_at":"x","sender_name":"Ann"},
        {"id":"m2","chat_id":"c","sender_id":"u","sequence":2,"type":"text","created_at":"x","sender_name":""}]})";
    const SearchResults results = SearchResults::fromJson(JsonValue::parse(answer));
    QVERIFY(results.channels.isEmpty() && results.files.isEmpty());
    QCOMPARE(results.messages.size(), 2);
    // Names are kept by message id, and an empty one is left out, so m2 has no entry.
    QCOMPARE(results.senderNames, (QHash<QString, QString>{{u"m1"_s, u"Ann"_s}}));
    // users is required, unlike channels and files.
    QVERIFY(fails([] { SearchResults::fromJson(JsonValue::parse(R"({"chats":[],"messages":[]})")); }));
    // One bad element fails the whole answer.
    QVERIFY(fails([] {
        SearchResults::fromJson(JsonValue::parse(R"({"users":[{"id":1}],"chats":[],"messages":[]})"));
    }));
}

void TestChatRecords::previewsCommunitiesAndResolvedNames()
{
    // Everything but the count is missing: the type falls back to group, the title to an empty
    // text, and 4.5 becomes 4.
    const ChatPreview bare = ChatPreview::fromJson(JsonValue::parse(R"({"member_count": 4.5})"));
    QCOMPARE(bare.type, u"group"_s);
    QCOMPARE(bare.title, u""_s);
    QVERIFY(!bare.isChannel() && !bare.chatId);
    QCOMPARE(bare.memberCount, 4);

    // The type decides which part is read. It says user but just a chat was sent, so both stay
    // empty, without an error.
    const ResolvedName mismatch =
        ResolvedName::fromJson(JsonValue::parse(R"({"type":"user","chat":{"title":"x"}})"));
    QVERIFY(!mismatch.user && !mismatch.chat);
    QCOMPARE(ResolvedName::fromJson(JsonValue::parse(R"({"type":"chat","chat":{"type":"channel"}})"))
                 .chat->isChannel(),
             true);
    QVERIFY(ResolvedName::fromJson(JsonValue::parse(R"({"type":"user","user":{"id":"u"}})")).user);

    const CommunityPage page = CommunityPage::fromJson(JsonValue::parse(
        R"({"community":{"id":"k","name":"K","owner_id":"u"},"chats":[{"id":"c","type":"group"}]})"));
    QCOMPARE(page.privateChatCount, 0);
    QCOMPARE(page.chats.size(), 1);
    // The list of chats must be there, while the count of private ones above defaults to 0.
    QVERIFY(fails([] {
        CommunityPage::fromJson(JsonValue::parse(R"({"community":{"id":"k","name":"K","owner_id":"u"}})"));
    }));
    QVERIFY(fails([] {
        // The second chat has no type. Here that is an error, and one bad entry fails the whole
        // page, whereas a ChatPreview would take it for a group.
        CommunityPage::fromJson(JsonValue::parse(
            R"({"community":{"id":"k","name":"K","owner_id":"u"},"chats":[{"id":"c","type":"group"},{"id":"d"}]})"));
    }));
}

QTEST_GUILESS_MAIN(TestChatRecords)
#include "tst_chat_records.moc"
