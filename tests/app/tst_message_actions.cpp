// The actions on the messages of a thread against the fake server: the menu's
// items by message kind and rights, reactions, pins, stars, deletes, the
// selection with its bulk actions, forwarding to other chats, reports with
// their follow-ups, blocks, message requests and the message info screen.
// Each action shows its request, its effect on this thread and on the other
// member's store (through the socket), and a refusal shown as an error.
#include "FakeActions.h"
#include "FakeMedia.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "core/Async.h"
#include "core/net/ApiException.h"
#include "features/actions/ChatPicker.h"
#include "features/actions/ChatWallpaper.h"
#include "features/actions/FileActions.h"
#include "features/actions/ForwardDrafts.h"
#include "features/actions/MediaInfoSheet.h"
#include "features/actions/MessageActions.h"
#include "features/actions/MessageInfoScreen.h"
#include "features/actions/MessageMenu.h"
#include "features/actions/ReactionPicker.h"
#include "features/actions/ReportScreen.h"
#include "features/actions/SelectionBar.h"
#include "features/actions/ThreadActions.h"
#include "features/actions/TopicPicker.h"
#include "features/attach/FilePicking.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EmojiPickerView.h"
#include "features/home/HomePage.h"
#include "features/media/MediaSaveFlow.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/viewers/ViewerSpinner.h"
#include "models/EmojiPickerModel.h"
#include "services/chats/DraftSaver.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using MessageActions::MenuInputs;

namespace {

// Builds a message from u2 in chat c1, the viewer in these tests being u1. Each key in extra
// replaces the default of the same name as a whole, so a nested object such as media must be given
// complete. The default body holds an address followed by a full stop, which is why the plain rows
// of the menu test expect "link" among the items.
Message message(const QJsonObject &extra = {})
{
    QJsonObject json{{"id", "m1"},
                     {"chat_id", "c1"},
                     {"sender_id", "u2"},
                     {"sequence", 1},
                     {"type", "text"},
                     {"body", "hello https://example.org."},
                     {"created_at", "2026-12-01T10:00:00Z"}};
    // QJsonObject::insert overwrites the value of a key that is already there, so {"sender_id",
    // "u1"} turns the default message into the viewer's own instead of adding a second sender.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return Message::fromQt(json);
}

// Builds a plain group with no role, rights, permissions or reaction settings, so a row that
// passes {} tests what a chat without those fields allows. Overrides work as in message():
// top-level keys are replaced, nested objects are not merged.
Chat chat(const QJsonObject &extra = {})
{
    QJsonObject json{{"id", "c1"},         {"type", "group"},   {"name", "Team"},
                     {"last_sequence", 0}, {"unread_count", 0}, {"created_at", "2026-01-01T00:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return Chat::fromQt(json);
}

// Reduces a menu to the codes of its items, in menu order, so that a failing row can print the
// whole menu it got.
QStringList codes(const MessageActions::MenuContent &content)
{
    QStringList out;
    for (const MessageActions::MenuItem &item : content.items)
        out.append(item.code);
    return out;
}

// Bob's own signed-in store, to see what reaches the other member.
struct PeerStore {
    // Each later object here is built on a raw pointer to an earlier one: the socket service on
    // api, the store on api, ws and settings. The pointers must stay valid while the store lives,
    // which fixes both the order of creation and that of teardown.
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatsStore> store;

    PeerStore(HomeHarness &h, const QString &userId, const QString &chatId)
    {
        // The token comes from the same fake conversation that h uses, so the server takes this
        // client for userId, and what one member does can reach the other through one server.
        const QString token = h.conv->issueToken(userId);
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>(userId, token));
        api->setBaseUrl(h.server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        ws->setBaseUrl(h.server.wsOrigin());
        settings = std::make_unique<AppSettings>();
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), settings.get());
        runSync(store->start());
        // Waits until the server has this user's socket. An event sent before that would have no
        // socket to go to, and a test waiting for its effect in this store would run into its time
        // limit.
        h.conv->waitForSocketOf(userId);
        // messageById() is asked of the local store, so the chat's messages are loaded up front; a
        // test can then tell a change that arrived later from a message that was never fetched.
        runSync(store->loadMessages(chatId));
    }
    ~PeerStore()
    {
        // Store first, then socket, and both before the members go by themselves: settings and
        // api, which the store was given pointers to, are still alive while it is torn down.
        store.reset();
        ws.reset();
    }
    // Gives nullopt when this member's store does not hold the message. Callers that use .value()
    // on the result rely on it being there, since an empty optional throws; where the message may
    // have gone they test the optional first.
    std::optional<Message> find(const QString &chatId, const QString &id) const
    {
        return store->messageById(chatId, id);
    }
};

// Finds a visible top-level widget by object name and type, or gives nullptr. Hidden ones are
// passed over, so a dialog that was closed but not yet destroyed no longer counts as open, and a
// widget with the right name but another type does not end the search.
template <typename T = QWidget> T *topLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            if (T *typed = qobject_cast<T *>(w))
                return typed;
    return nullptr;
}

// Waits for the message menu and presses the item (or reaction) named so.
bool pressInMenu(const QString &name)
{
    MessageMenu *menu = nullptr;
    // Polls up to 60 times with 50 ms between, about 3 seconds, because the menu may open only
    // after an answer from the server. qWait runs the event loop, without which neither the answer
    // nor the menu would come.
    for (int i = 0; i < 60 && !(menu = topLevel<MessageMenu>("message-menu")); ++i)
        QTest::qWait(50);
    auto *item = menu ? menu->findChild<QToolButton *>(name) : nullptr;
    // False covers both a menu that never came and a menu without the item, so a QVERIFY around
    // the call fails in either case.
    if (!item)
        return false;
    // click() on a disabled button does nothing, yet the function still returns true. Whether the
    // press had an effect is for the caller to check, by its request or by what changes on the
    // screen.
    item->click();
    return true;
}

// The dialog counterpart of pressInMenu(): waits up to about 3 seconds for the dialog, then looks
// for the button once. QAbstractButton as the type lets one helper press push buttons, tool
// buttons and check boxes alike. A dialog without that button is left open, so the caller can try
// another name.
bool pressInDialog(const QString &dialog, const QString &button)
{
    QDialog *d = nullptr;
    for (int i = 0; i < 60 && !(d = topLevel<QDialog>(dialog)); ++i)
        QTest::qWait(50);
    if (!d)
        return false;
    auto *b = d->findChild<QAbstractButton *>(button);
    if (!b)
        return false;
    b->click();
    return true;
}

// Gives the text of the snack bar now on show, or an empty string when the window has no host or
// nothing is showing. An empty result therefore serves as the check that no snack bar was raised.
QString snack(QWidget *window)
{
    SnackBarHost *host = window->findChild<SnackBarHost *>();
    return host && host->showing() ? host->currentText() : QString();
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot named with _data fills the table
// for the slot without that ending, which then runs once per row. The tests build their own
// server, window and stores, so what can pass from one to the next is process-wide state: the
// theme, the clipboard, and the replaced file and save dialogs.
class TestMessageActions : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The theme is one instance for the process, so a
    // test that stops while it is dark would otherwise change the colours and screenshots of those
    // after it.
    void init() { AppTheme::instance().apply(Brightness::Light); }

    void menuItemsFollowKindAndRights_data();
    void menuItemsFollowKindAndRights();
    void reactionRules_data();
    void reactionRules();
    void deleteForEveryoneLabel_data();
    void deleteForEveryoneLabel();
    void peerFirstName_data();
    void peerFirstName();
    void menuStaysInsideTheWindow();
    void selectionTextsAndReportability();

    void reactionFromTheMenuReachesBothStores();
    void pinStarAndTheirRefusals();
    void stickerFavouriteFromTheMenu();
    void deleteForEveryoneFromTheMenu();
    void batchDeleteCountsOutrankedMessages();
    void failedBatchDeleteTellsAndKeepsSelection();
    void refusedBatchDeleteEndsTheSelection();
    void forwardsSeveralMessagesToAnotherChat();
    void aRefusedForwardTargetShowsOnTheErrorLine();
    void reportOffersBlockAndAFailedBlockIsShown();
    void reportWhoseCallerWentOnlyThanks();
    void uploadAndBlockFinishAfterTheConversationCloses();
    void requestIsViewedAndReadBeforeAccepting();
    void requestBarDeletesOrBlocks_data();
    void requestBarDeletesOrBlocks();
    void requestBarLeavesAGroup();
    void forwardDraftsBelongToTheAccount();
    void messageInfoListsReaders();
    void replyAndEditUseTheComposer();
    void chatActionsFromTheHeaderMenu();
    void fileTexts_data();
    void fileTexts();
    void fileActionsFromTheMenu();
    void forwardSilentlyIntoATopic();
    void dragSelectsARunOfMessages();
    void dragSkipsServiceLinesAndDeletedPlaceholders();
    void serviceLineOffersOnlyItsConfirmedDelete();
    void translatesTheNewestTextsOfTheChat();
    void oneMessageLinkTranslationAndDeleteAll();
    void wallpaperFromTheGalleryAndThePaintedBackground();
};

// ---- rules ---------------------------------------------------------------------------------

void TestMessageActions::menuItemsFollowKindAndRights_data()
{
    // The lists "present" and "absent" need not cover the whole menu: an item named in neither is
    // not checked. A new menu item thus breaks no row, and one that matters for a kind or a right
    // has to be added to a list here.
    QTest::addColumn<QJsonObject>("messageJson");
    QTest::addColumn<QJsonObject>("chatJson");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    const QJsonObject mine{{"sender_id", "u1"}};
    // With no overrides this is u2's text seen by u1, who holds no special right: it can be
    // reported but not edited, has no "info", and cannot be deleted for all of that sender's
    // messages at once.
    QTest::newRow("someone's text in a group")
        << QJsonObject{} << QJsonObject{}
        << QStringList{"reply", "copy", "forward", "link", "select", "translate", "report", "star", "delete"}
        << QStringList{"info", "edit", "delete-all"};
    // Only the sender and the chat type change against the row before, and the menu turns round:
    // "info" and "edit" appear and "report" goes. "pin" is expected here although the chat carries
    // no permission for it.
    QTest::newRow("own text in a direct chat")
        << mine << QJsonObject{{"type", "direct"}} << QStringList{"info", "edit", "pin", "delete"}
        << QStringList{"report", "delete-all"};
    // Protection takes away what would carry the content out of the chat (copy, forward, link,
    // saving to the cloud) and leaves what stays inside it, such as replying, selecting and
    // starring.
    QTest::newRow("protected chat, plain member")
        << QJsonObject{} << QJsonObject{{"protected_content", true}, {"my_role", "member"}}
        << QStringList{"reply", "select", "star", "delete"}
        << QStringList{"copy", "forward", "link", "save-cloud"};
    QTest::newRow("moderator sees delete all")
        << QJsonObject{} << QJsonObject{{"my_rights", QJsonObject{{"delete_messages", true}}}}
        << QStringList{"delete-all"} << QStringList{};
    QTest::newRow("service chat: copy only")
        << QJsonObject{} << QJsonObject{{"is_service", true}} << QStringList{"copy"}
        << QStringList{"reply", "delete", "select"};
    // Its one item stands whatever the message holds besides its body.
    QTest::newRow("service chat: a poll with a body copies")
        << QJsonObject{{"type", "poll"},
                       {"poll",
                        QJsonObject{{"id", "p1"},
                                    {"question", "Which?"},
                                    {"options", QJsonArray{QJsonObject{{"id", "o1"}, {"text", "A"}}}}}}}
        << QJsonObject{{"is_service", true}} << QStringList{"copy"} << QStringList{"reply"};
    // The type, body and media replace the defaults while the sender stays u2, which is why "edit"
    // is absent even though the caption is text. The caption is also what puts "copy" beside
    // "copy-image".
    QTest::newRow("photo with an address")
        << QJsonObject{{"type", "image"},
                       {"body", "caption"},
                       {"media", QJsonObject{{"id", "md1"},
                                             {"status", "ready"},
                                             {"url", "https://x/p.jpg"},
                                             {"mime_type", "image/jpeg"},
                                             {"file_size", 180000},
                                             {"created_at", "2026-01-01T00:00:00Z"}}}}
        << QJsonObject{} << QStringList{"copy-image", "copy", "file-info", "save-cloud"}
        << QStringList{"edit"};
    // Own and ready, so neither the sender nor the upload state is what keeps "edit" away: it is
    // the kind. "copy" is missing because the body is empty.
    QTest::newRow("voice note cannot be edited")
        << QJsonObject{{"sender_id", "u1"},
                       {"type", "audio"},
                       {"body", ""},
                       {"media", QJsonObject{{"id", "md2"},
                                             {"status", "ready"},
                                             {"audio_kind", "voice"},
                                             {"mime_type", "audio/ogg"},
                                             {"file_size", 9000},
                                             {"created_at", "2026-01-01T00:00:00Z"}}}}
        << QJsonObject{} << QStringList{"delete"} << QStringList{"edit", "copy"};
    // A sticker without its media, used as it stands in the last row. The row before it uses a
    // copy with the media added, so the two rows differ in whether there is a picture.
    const QJsonObject sticker{{"id", "s1"}, {"pack_id", "p1"}, {"emoji", "🦊"}};
    const QJsonObject stickerMedia{{"id", "m-s1"},
                                   {"status", "ready"},
                                   {"mime_type", "image/webp"},
                                   {"file_size", 10},
                                   {"created_at", "2026-01-01T00:00:00Z"}};
    // QJsonObject is a value type: inserting into this copy leaves sticker without its media for
    // the last row.
    QJsonObject withMedia = sticker;
    withMedia.insert("media", stickerMedia);
    QTest::newRow("sticker: favourite, not a file")
        << QJsonObject{{"type", "sticker"}, {"body", ""}, {"sticker", withMedia}, {"media", stickerMedia}}
        << QJsonObject{} << QStringList{"sticker-fav", "forward", "save-cloud"}
        << QStringList{"file-info", "copy", "edit"};
    // Without a picture there is nothing to offer as a favourite, but the message can still be
    // answered; the menu must not be emptied by the missing media.
    QTest::newRow("sticker without its picture")
        << QJsonObject{{"type", "sticker"}, {"body", ""}, {"sticker", sticker}} << QJsonObject{}
        << QStringList{"reply"} << QStringList{"sticker-fav"};
}

void TestMessageActions::menuItemsFollowKindAndRights()
{
    QFETCH(QJsonObject, messageJson);
    QFETCH(QJsonObject, chatJson);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // The viewer is u1 throughout, so "own" in the rows above means a sender_id of u1.
    const MenuInputs inputs{message(messageJson), chat(chatJson), QStringLiteral("u1")};
    const QStringList shown = codes(MessageActions::menuFor(inputs));
    // The failure text names the missing code and the whole menu, because the row's title alone
    // would not tell which of its codes failed.
    for (const QString &code : present)
        QVERIFY2(shown.contains(code), qPrintable(code + " missing from " + shown.join(',')));
    for (const QString &code : absent)
        QVERIFY2(!shown.contains(code), qPrintable(code + " offered in " + shown.join(',')));

    // A deleted message and a moderated one open no menu at all.
    QVERIFY(!MessageActions::opensMenu(message({{"deleted_at", "2026-12-01T10:00:00Z"}}), chat()));
    // A service chat's one item is "copy", and an empty body leaves nothing for it to copy, so no
    // menu opens rather than an empty one. This check and the one before it do not depend on the
    // row and simply repeat.
    QVERIFY(!MessageActions::opensMenu(message({{"body", ""}}), chat({{"is_service", true}})));
}

void TestMessageActions::reactionRules_data()
{
    QTest::addColumn<QJsonObject>("chatJson");
    QTest::addColumn<QJsonArray>("reactions");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("refusal");
    // Two different emojis stand on the message: 👍 from u2 and 🔥 from the viewer u1. The rows
    // below choose between a new emoji, someone else's and the viewer's own.
    const QJsonArray mixed{QJsonObject{{"emoji", "👍"}, {"count", 1}, {"user_ids", QJsonArray{"u2"}}},
                           QJsonObject{{"emoji", "🔥"}, {"count", 1}, {"user_ids", QJsonArray{"u1"}}}};
    const QJsonObject maxTwo{{"reaction_settings", QJsonObject{{"mode", "all"}, {"max_per_message", 2}}}};
    QTest::newRow("no settings") << QJsonObject{} << QJsonArray{} << "🎉" << QString();
    // The limit is two and the message already has two, yet 🎉 is accepted: the viewer's own 🔥 is
    // left out of the count, so one other emoji stands against the limit of two.
    QTest::newRow("own emoji does not count") << maxTwo << mixed << "🎉" << QString();
    // Joining 👍 adds no new kind of emoji to the message, so the limit does not come into it.
    QTest::newRow("joining") << maxTwo << mixed << "👍" << QString();
    // The viewer already has 🔥 here, so choosing it again removes it. That has to pass even
    // without the right to react, or a member who lost the right could not take back an old
    // reaction.
    QTest::newRow("taking back despite no permission")
        << QJsonObject{{"my_permissions", QJsonObject{{"react", false}}}} << mixed << "🔥" << QString();
    QTest::newRow("no permission") << QJsonObject{{"my_permissions", QJsonObject{{"react", false}}}} << mixed
                                   << "🎉"
                                   << "Reactions aren't allowed in this group.";
    QTest::newRow("mode none") << QJsonObject{{"reaction_settings", QJsonObject{{"mode", "none"}}}}
                               << QJsonArray{} << "👍"
                               << "Reactions are turned off here.";
    // With the mode "some" it is the list that decides: 😂 is not in it. The message has no
    // reactions, so the limit cannot be the cause of this refusal.
    QTest::newRow("not allowed") << QJsonObject{{"reaction_settings",
                                                 QJsonObject{{"mode", "some"}, {"allowed", QJsonArray{"👍"}}}}}
                                 << QJsonArray{} << "😂"
                                 << "That reaction can't be added to this message.";
}

void TestMessageActions::reactionRules()
{
    QFETCH(QJsonObject, chatJson);
    QFETCH(QJsonArray, reactions);
    QFETCH(QString, emoji);
    QFETCH(QString, refusal);
    const std::optional<QString> got = MessageActions::reactionRefusal(
        chat(chatJson), message({{"reactions", reactions}}), emoji, QStringLiteral("u1"));
    // No value means the reaction is allowed. A null and an empty QString compare equal, so a row
    // with QString() stands for "not refused".
    QCOMPARE(got.value_or(QString()), refusal);
}

void TestMessageActions::deleteForEveryoneLabel_data()
{
    QTest::addColumn<QJsonObject>("chatJson");
    QTest::addColumn<QList<QJsonObject>>("messages");
    QTest::addColumn<bool>("offered");
    // A message from u2 that is already deleted. The rows use it to show that deleted messages are
    // passed over when the rights on the rest are weighed.
    const QJsonObject deleted{{"sender_id", "u2"}, {"deleted_at", "2026-12-01T10:00:00Z"}};
    // The list {{}} holds one message without overrides, so one from u2. In a direct chat that may
    // be deleted for everyone; the next row has the same message in a group, where it may not.
    QTest::newRow("direct, someone else's")
        << QJsonObject{{"type", "direct"}} << QList<QJsonObject>{{}} << true;
    QTest::newRow("group, someone else's") << QJsonObject{} << QList<QJsonObject>{{}} << false;
    // A group member may delete their own message for everyone. The deleted one from u2 would
    // forbid that if it counted, but it is skipped, so the offer stands.
    QTest::newRow("group, own and deleted others")
        << QJsonObject{} << QList<QJsonObject>{{{"sender_id", "u1"}}, deleted} << true;
    // Once deleted messages are skipped nothing is left to delete for everyone, so even a direct
    // chat makes no offer.
    QTest::newRow("only deleted") << QJsonObject{{"type", "direct"}} << QList<QJsonObject>{deleted} << false;
    // The message is the viewer's own, and still no offer is made: the chat being Saved Messages
    // decides before the sender does.
    QTest::newRow("saved messages") << QJsonObject{{"is_saved_messages", true}}
                                    << QList<QJsonObject>{{{"sender_id", "u1"}}} << false;
    QTest::newRow("moderator") << QJsonObject{{"my_rights", QJsonObject{{"delete_messages", true}}}}
                               << QList<QJsonObject>{{}} << true;
}

void TestMessageActions::deleteForEveryoneLabel()
{
    QFETCH(QJsonObject, chatJson);
    QFETCH(QList<QJsonObject>, messages);
    QFETCH(bool, offered);
    QList<Message> list;
    for (const QJsonObject &json : messages)
        list.append(message(json));
    // Just the presence of a label is compared, not its words, so the wording can change without
    // touching this table.
    QCOMPARE(MessageActions::deleteForEveryoneLabel(chat(chatJson), list, QStringLiteral("u1")).has_value(),
             offered);
}

void TestMessageActions::peerFirstName_data()
{
    QTest::addColumn<QJsonValue>("peer");
    QTest::addColumn<QString>("first");
    // The name is cut at the first space, so "Amélie Dubois 🌸" gives "Amélie". The rows that
    // follow walk down the fallbacks: the username, then "Unnamed" for a peer with no names, and
    // "them" when the chat has no peer.
    QTest::newRow("display name") << QJsonValue(QJsonObject{{"id", "u2"},
                                                            {"display_name", "Amélie Dubois 🌸"},
                                                            {"username", "am"}})
                                  << QStringLiteral("Amélie");
    QTest::newRow("username") << QJsonValue(QJsonObject{{"id", "u2"}, {"username", "bob"}}) << "bob";
    QTest::newRow("no names") << QJsonValue(QJsonObject{{"id", "u2"}}) << "Unnamed";
    QTest::newRow("no peer") << QJsonValue() << "them";
}

void TestMessageActions::peerFirstName()
{
    QFETCH(QJsonValue, peer);
    QFETCH(QString, first);
    QJsonObject fields{{"type", "direct"}};
    // The last row's QJsonValue() is null and not an object, so the chat is built with no "peer"
    // key at all instead of one holding null.
    if (peer.isObject())
        fields.insert("peer", peer);
    QCOMPARE(MessageActions::peerFirstName(chat(fields)), first);
}

void TestMessageActions::menuStaysInsideTheWindow()
{
    // The window starts at the origin, so positions read directly as distances from its edges. A
    // panel that fits where the pointer is keeps its corner there, as the first check shows.
    const QRect window(0, 0, 800, 600);
    QCOMPARE(MessageActions::menuPosition({100, 100}, {220, 300}, window), QPoint(100, 100));
    // Near the bottom-right corner the panel's corner is 8 px inside.
    QCOMPARE(MessageActions::menuPosition({790, 590}, {220, 300}, window),
             QPoint(800 - 220 - 8, 600 - 300 - 8));
    // Taller than the window: pinned at 8.
    QCOMPARE(MessageActions::menuPosition({10, 300}, {220, 700}, window).y(), 8);
}

void TestMessageActions::selectionTextsAndReportability()
{
    // Two messages from u2, the second a picture without a caption, and one of the viewer's own.
    // The order of this list is the thread order that the copied text has to follow.
    const QList<Message> thread{message({{"id", "m1"}, {"body", "one"}}),
                                message({{"id", "m2"}, {"body", ""}, {"type", "image"}}),
                                message({{"id", "m3"}, {"body", "three"}, {"sender_id", "u1"}})};
    // Thread order, not selection order; media without a caption skipped.
    QCOMPARE(MessageActions::selectionText(thread, {"m3", "m1", "m2"}), QStringLiteral("one\nthree"));
    // A selection can be reported when it holds nothing but other people's messages. One own
    // message (m3), an id the thread does not have ("gone") or a service chat is each enough to
    // refuse it.
    QVERIFY(MessageActions::selectionReportable(chat(), thread, {"m1", "m2"}, QStringLiteral("u1")));
    QVERIFY(!MessageActions::selectionReportable(chat(), thread, {"m1", "m3"}, QStringLiteral("u1")));
    QVERIFY(!MessageActions::selectionReportable(chat(), thread, {"m1", "gone"}, QStringLiteral("u1")));
    QVERIFY(!MessageActions::selectionReportable(chat({{"is_service", true}}), thread, {"m1"},
                                                 QStringLiteral("u1")));
}

// ---- against the server --------------------------------------------------------------------

namespace {

// A group "team" of Ann (u1) and Bob (u2): Bob's "b1", "b2", Ann's "a1", "a2".
struct Team {
    // Declared before actions, which is built on its server and conversation: members are
    // destroyed in reverse order, so the fake actions go while both still exist.
    ThreadHarness h;
    std::unique_ptr<FakeActions> actions;
    QString chat;
    QStringList ids;

    // Sets up the server's side alone; nothing is signed in or opened yet. Tests that need more
    // history or other routes add them between this constructor and open().
    explicit Team(const QJsonObject &fields = {})
    {
        h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
        // The last argument fixes the chat's id to "team", which is why the tests can write
        // request paths such as /api/v1/chats/team/... in full.
        chat = h.conv->addGroupChat("Team", {"u1", "u2"}, "team");
        if (!fields.isEmpty())
            h.conv->updateChat(chat, fields);
        // The ids are collected in the order of sending, so ids[0] and ids[1] are Bob's and ids[2]
        // and ids[3] are Ann's. Many tests pick a message by this index for its sender, so new
        // messages belong at the end.
        for (const auto &[sender, text] :
             QList<std::pair<QString, QString>>{{"u2", "b1 hello"},
                                                {"u2", "b2 see https://example.org."},
                                                {"u1", "a1 mine"},
                                                {"u1", "a2 mine"}})
            ids.append(h.conv->addMessage(chat, sender, text).value("id").toString());
        actions = std::make_unique<FakeActions>(h.server, *h.conv);
    }
    // Starts the harness and then opens the chat; if the start fails, opening is not tried. act(),
    // rightClick() and errorLine() work on the opened screen and must not be used before this has
    // returned true.
    bool open() { return h.start() && h.open(chat); }
    ThreadActions *act() const { return h.screen->actions(); }
    // "Bob Stone joined the group", listed last in `ids`.
    void addServiceLine()
    {
        // Added with an empty text: what the line says comes from the service object. Used with
        // the four messages from the constructor, its index in ids is 4.
        const QJsonObject joined{{"action", "member_joined"}, {"actor_id", "u2"}};
        ids.append(h.conv->addMessage(chat, "u2", {}, {{"type", "service"}, {"service", joined}})
                       .value("id")
                       .toString());
    }
    // The store must hold the message, because the optional is dereferenced unchecked. Where a
    // message may vanish, tests ask rowOf() first and come here only if the row is still there.
    Message at(int i) const { return *h.store->messageById(chat, ids.at(i)); }
    void rightClick(int i) const
    {
        // The row is looked up anew from the id at each click, since rows and their places move as
        // messages come, go or change height.
        const int row = h.model()->rowOf(ids.at(i));
        const QRect rect = h.view()->visualRect(h.model()->index(row));
        // Press and release are sent one after the other to the viewport, the widget that gets a
        // list view's mouse events, with the click in the middle of the row.
        QTest::mousePress(h.view()->viewport(), Qt::RightButton, {}, rect.center());
        QTest::mouseRelease(h.view()->viewport(), Qt::RightButton, {}, rect.center());
    }
    QString errorLine() const
    {
        // isVisibleTo() asks whether the label is shown within the screen, whatever the state of
        // the window around it. A hidden line counts as empty, so the text of an earlier error is
        // not taken for a new one.
        auto *line = h.screen->findChild<QLabel *>("thread-error");
        return line && line->isVisibleTo(h.screen) ? line->text() : QString();
    }
};

} // namespace

void TestMessageActions::reactionFromTheMenuReachesBothStores()
{
    Team t;
    QVERIFY(t.open());
    PeerStore bob(t.h, "u2", t.chat);
    t.rightClick(0);
    // The panel, not its shadow, has its corner at the pointer.
    MessageMenu *menu = nullptr;
    QTRY_VERIFY((menu = topLevel<MessageMenu>("message-menu")));
    const QRect row = t.h.view()->visualRect(t.h.model()->index(t.h.model()->rowOf(t.ids.at(0))));
    const QWidget *window = t.h.view()->window();
    const QPoint click = t.h.view()->viewport()->mapToGlobal(row.center());
    // The expected place is worked out by the same rule that menuStaysInsideTheWindow() checks
    // with plain numbers, here from the real click, panel and window. All three are in global
    // coordinates; mixing in local ones would pass only with the window at the screen's origin.
    QCOMPARE(menu->panel()->mapToGlobal(QPoint(0, 0)),
             MessageActions::menuPosition(click, menu->panel()->size(),
                                          QRect(window->mapToGlobal(QPoint(0, 0)), window->size())));
    QVERIFY(pressInMenu("reaction-0"));
    QTRY_COMPARE(t.h.server.requests("PUT", "/api/v1/chats/team/messages/" + t.ids[0] + "/reactions").size(),
                 1);
    QTRY_COMPARE(t.at(0)->reactions.size(), 1);
    // "reaction-0" is the first of the default reactions, so the emoji is compared with that list
    // and not with a fixed one.
    QCOMPARE(t.at(0)->reactions.first().emoji, MessageActions::defaultReactions().first());
    QTRY_COMPARE(bob.find(t.chat, t.ids[0]).value()->reactions.size(), 1);

    // Taking it back goes through the same menu entry.
    t.rightClick(0);
    // The same button now finds Ann's own reaction on the message, and the press sends a DELETE
    // instead of a second PUT. Both stores must then be without reactions, Bob's through his
    // socket.
    QVERIFY(pressInMenu("reaction-0"));
    QTRY_COMPARE(
        t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[0] + "/reactions").size(), 1);
    QTRY_VERIFY(t.at(0)->reactions.isEmpty());
    QTRY_VERIFY(bob.find(t.chat, t.ids[0]).value()->reactions.isEmpty());

    // The "+" opens the full picker; an emoji chosen there by keyboard from a
    // category is the reaction the server gets.
    t.rightClick(0);
    QVERIFY(pressInMenu("reaction-more"));
    ReactionPicker *picker = nullptr;
    QTRY_VERIFY((picker = topLevel<ReactionPicker>("reaction-picker")));
    EmojiPickerView *emoji = picker->picker();
    // Goes to a category and picks an entry by position, so the test does not depend on which
    // emoji that is; the value read from the model is what the message must show later.
    emoji->showCategory(1);
    const QModelIndex grin = emoji->model()->index(5);
    // The picker and its model go once it closes.
    const QString chosen = grin.data(EmojiPickerModel::EmojiRole).toString();
    emoji->grid()->setFocus();
    emoji->grid()->setCurrentIndex(grin);
    QTest::keyClick(emoji->grid(), Qt::Key_Return);
    // The server keeps a log of the whole test: one PUT came from the quick reaction, the second
    // from the picker.
    QTRY_COMPARE(t.h.server.requests("PUT", "/api/v1/chats/team/messages/" + t.ids[0] + "/reactions").size(),
                 2);
    QTRY_COMPARE(t.at(0)->reactions.size(), 1);
    QCOMPARE(t.at(0)->reactions.first().emoji, chosen);

    // A refusal shows the server's text and leaves the message as it was.
    t.actions->refuseNext("react", 429, "Too many reactions, wait a moment.");
    // Calls the action directly, since how the menu leads to it was shown above. Message 1 has had
    // no reaction so far, so an empty list afterwards proves that nothing was left behind by the
    // refused one.
    t.act()->react(t.at(1), QStringLiteral("👍"));
    QTRY_COMPARE(t.errorLine(), QStringLiteral("Too many reactions, wait a moment."));
    QVERIFY(t.at(1)->reactions.isEmpty());
}

void TestMessageActions::pinStarAndTheirRefusals()
{
    // The permission is what lets a plain group member pin, so that the menu has the entry this
    // test presses.
    Team t({{"my_permissions", QJsonObject{{"pin_messages", true}}}});
    QVERIFY(t.open());
    PeerStore bob(t.h, "u2", t.chat);
    t.rightClick(1);
    QVERIFY(pressInMenu("pin"));
    QTRY_VERIFY(t.at(1).extra().pinnedAt.has_value());
    QTRY_VERIFY(bob.find(t.chat, t.ids[1]).value().extra().pinnedAt.has_value());

    t.rightClick(1);
    QVERIFY(pressInMenu("star"));
    QTRY_VERIFY(t.at(1)->starred);
    // A star is the user's own: Bob's copy does not change.
    QVERIFY(!bob.find(t.chat, t.ids[1]).value()->starred);

    // The menu still offers "pin", as the chat's fields allow it; the refusal comes from the
    // server alone. Message 0 is used because message 1 is already pinned.
    t.actions->refuseNext("pin", 403, "Only admins can pin here.");
    t.rightClick(0);
    QVERIFY(pressInMenu("pin"));
    QTRY_COMPARE(t.errorLine(), QStringLiteral("Only admins can pin here."));
    QVERIFY(!t.at(0).extra().pinnedAt);
}

// The sticker's entry follows the account's favourites: lists that do not
// come within two seconds leave "Add to Favorites"; adding and removing reach
// the server and the sticker lists; a refusal is said and changes nothing.
void TestMessageActions::stickerFavouriteFromTheMenu()
{
    Team t;
    // The same sticker object goes into the message and into the favourites list that the fake
    // server returns, so the store can match the two by id.
    const QJsonObject sticker{{"id", "s1"},
                              {"pack_id", "p1"},
                              {"emoji", "🦊"},
                              {"media", QJsonObject{{"id", "m-s1"},
                                                    {"mime_type", "image/webp"},
                                                    {"file_size", 10},
                                                    {"status", "ready"},
                                                    {"created_at", "2026-12-01T10:00:00Z"}}}};
    QJsonArray favorites;
    // While this holds a value the list request gets it as its answer, and later() keeps the
    // request pending until the test answers it. Once reset, the route answers at once from
    // favorites.
    std::optional<FakeResponse> listAnswer = FakeResponse::later();
    t.h.server.route("GET", "/api/v1/stickers", [&](const FakeRequest &) {
        return listAnswer
                   ? *listAnswer
                   : FakeResponse::data(QJsonObject{{"packs", QJsonArray{}}, {"favorites", favorites}});
    });
    std::optional<FakeResponse> refusal;
    // One route serves both adding and removing: PUT leaves the sticker as the single favourite,
    // any other method empties the list. With refusal set the list is not touched, so the server's
    // side stays as it was, too.
    t.h.server.route("*", "/api/v1/stickers/favorites/{id}", [&](const FakeRequest &r) {
        if (refusal)
            return *refusal;
        favorites = r.method == "PUT" ? QJsonArray{sticker} : QJsonArray{};
        return FakeResponse::noContent();
    });
    t.ids.append(t.h.conv->addMessage(t.chat, "u2", {}, {{"type", "sticker"}, {"sticker", sticker}})
                     .value("id")
                     .toString());
    QVERIFY(t.open());
    StickersStore *stickers = AppScope::serviceOf(t.h.screen, &AppScope::stickers);
    QVERIFY(stickers);
    // Looks without waiting and gives nullptr if the menu is not open, so it can be polled by
    // QTRY_VERIFY and read directly once that has passed.
    auto entry = [] {
        MessageMenu *menu = topLevel<MessageMenu>("message-menu");
        return menu ? menu->findChild<QToolButton *>("sticker-favorite") : nullptr;
    };

    // The lists are held: the menu still opens, after the two seconds.
    t.rightClick(4);
    // The right click first asks for the sticker lists; the pending request shows that the menu is
    // waiting for that answer, which is why it is not open on the next line.
    QTRY_COMPARE(t.h.server.pendingRequests().size(), 1);
    QVERIFY(!topLevel<MessageMenu>("message-menu"));
    QTRY_VERIFY_WITH_TIMEOUT(entry(), 10000);
    QCOMPARE(entry()->text(), QStringLiteral("Add to Favorites"));
    topLevel<MessageMenu>("message-menu")->close();
    QTRY_VERIFY(!topLevel<MessageMenu>("message-menu"));
    // Reset before the held request is answered, so that a later request for the lists gets the
    // server's present favourites and is not held as well.
    listAnswer.reset();
    QVERIFY(t.h.server.answerPending(t.h.server.pendingRequests().first(),
                                     FakeResponse::data(QJsonObject{{"favorites", QJsonArray{}}})));
    // The late answer still fills the store. The presses below then find lists that are loaded,
    // and the menu entry can follow the favourites.
    QTRY_VERIFY(stickers->loaded() && !stickers->loading());

    t.rightClick(4);
    QVERIFY(pressInMenu("sticker-favorite"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Added to Favorites"));
    QCOMPARE(t.h.server.requests("PUT", "/api/v1/stickers/favorites/s1").size(), 1);
    QVERIFY(stickers->isFavorite("s1"));
    // The favourite in the store must carry its pack, not just its id, so the whole sticker is
    // kept when it is added.
    QCOMPARE(stickers->favorites().first().packId, QStringLiteral("p1"));

    // Refused: the server's words, and still a favourite.
    refusal = FakeResponse::error(429, "slow_down", "Too many changes, wait a minute.");
    t.rightClick(4);
    QTRY_VERIFY(entry());
    QCOMPARE(entry()->text(), QStringLiteral("Remove from Favorites"));
    QVERIFY(pressInMenu("sticker-favorite"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Too many changes, wait a minute."));
    QVERIFY(stickers->isFavorite("s1"));

    refusal.reset();
    t.rightClick(4);
    QVERIFY(pressInMenu("sticker-favorite"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Removed from Favorites"));
    // The refused removal and this one.
    QCOMPARE(t.h.server.requests("DELETE", "/api/v1/stickers/favorites/s1").size(), 2);
    QVERIFY(!stickers->isFavorite("s1"));
}

void TestMessageActions::deleteForEveryoneFromTheMenu()
{
    Team t;
    QVERIFY(t.open());
    PeerStore bob(t.h, "u2", t.chat);
    t.rightClick(2);
    QVERIFY(pressInMenu("delete"));
    // Cancelling sends nothing.
    QVERIFY(pressInDialog("delete-messages-dialog", "confirm-cancel"));
    // Nothing can be waited for when no request is expected, so a short pause gives one sent by
    // mistake the time to arrive before the log is read.
    QTest::qWait(100);
    QVERIFY(t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[2]).isEmpty());

    t.rightClick(2);
    QVERIFY(pressInMenu("delete"));
    QVERIFY(pressInDialog("delete-messages-dialog", "delete-for-everyone"));
    // The message may leave the list or stay as a deleted placeholder; both count. rowOf() comes
    // first because at() needs the message to be in the store.
    QTRY_VERIFY(t.h.model()->rowOf(t.ids[2]) < 0 || t.at(2).extra().deletedAt);
    QTRY_VERIFY(!bob.find(t.chat, t.ids[2]) || bob.find(t.chat, t.ids[2]).value().extra().deletedAt);

    // Someone else's message in a group without the right: "Delete" for me only.
    t.rightClick(0);
    QVERIFY(pressInMenu("delete"));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = topLevel<QDialog>("delete-messages-dialog")));
    // Ann has no right over Bob's message in this group, so the button is not there at all, rather
    // than there and disabled.
    QVERIFY(!dialog->findChild<QPushButton *>("delete-for-everyone"));
    QCOMPARE(dialog->findChild<QLabel *>("confirm-body")->text(),
             QStringLiteral("It is deleted for you only."));
    QVERIFY(pressInDialog("delete-messages-dialog", "confirm-delete"));
    QTRY_COMPARE(t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[0]).size(), 1);
    // The same path serves both kinds of delete; the query item "for" tells the server that this
    // one is for Ann alone. Bob's copy must therefore still be there in the check below.
    QCOMPARE(
        t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[0]).first().queryItem("for"),
        QStringLiteral("me"));
    QTRY_VERIFY(bob.find(t.chat, t.ids[0]).has_value());
}

void TestMessageActions::batchDeleteCountsOutrankedMessages()
{
    // With this right the dialog offers to delete others' messages for everyone, so the test can
    // reach the refusals that the fake server gives for Bob's.
    Team t({{"my_rights", QJsonObject{{"delete_messages", true}}}});
    QVERIFY(t.open());
    // Select by the menu, then toggle more by clicks on the rows.
    t.rightClick(0);
    QVERIFY(pressInMenu("select"));
    QTRY_VERIFY(t.act()->selecting());
    for (int i : {1, 2}) {
        const QRect rect = t.h.view()->visualRect(t.h.model()->index(t.h.model()->rowOf(t.ids[i])));
        QTest::mouseClick(t.h.view()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[0], t.ids[1], t.ids[2]}));
    auto *bar = t.h.screen->findChild<SelectionBar *>();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->title(), QStringLiteral("3 selected"));
    // Own and others' messages: not reportable.
    QVERIFY(!bar->findChild<QToolButton *>("selection-report")->isEnabled());

    bar->findChild<QToolButton *>("selection-delete")->click();
    QVERIFY(pressInDialog("delete-messages-dialog", "delete-for-everyone"));
    // The fake server lets only the sender delete for everyone: Bob's two
    // messages are refused with 403 and counted.
    QTRY_COMPARE(snack(t.h.window.get()),
                 QStringLiteral("2 messages weren't deleted — their senders outrank you."));
    QVERIFY(t.act()->selection().isEmpty());
    QVERIFY(!bar->isVisible());
    QTRY_VERIFY(t.at(2).extra().deletedAt.has_value() || t.h.model()->rowOf(t.ids[2]) < 0);
}

void TestMessageActions::failedBatchDeleteTellsAndKeepsSelection()
{
    Team t;
    QVERIFY(t.open());
    // select() starts a selection with one message and toggleSelected() adds the next. Both are
    // Ann's own, so a refusal for rank plays no part.
    t.act()->select(t.ids[2]);
    t.act()->toggleSelected(t.at(3));
    // The fault is used up by one request, so it is the batch's first delete that loses its
    // connection.
    t.h.server.failNextOn("DELETE", "/api/v1/chats/{id}/messages/{mid}", FakeFault::drop());
    t.act()->deleteSelected();
    QVERIFY(pressInDialog("delete-messages-dialog", "delete-for-me"));
    // The dropped answer is told in the error line, and the batch ends.
    QTRY_VERIFY(!t.errorLine().isEmpty());
    QVERIFY(t.act()->selection().isEmpty());
    // The failure is told in one place: with the error line filled, no snack bar may repeat it or
    // count messages.
    QVERIFY(snack(t.h.window.get()).isEmpty());
}

void TestMessageActions::refusedBatchDeleteEndsTheSelection()
{
    Team t;
    QVERIFY(t.open());
    t.act()->select(t.ids[2]);
    t.act()->toggleSelected(t.at(3));
    // The first delete is held open, so the test can see that one request is out before it decides
    // on the answer.
    t.h.server.failNextOn("DELETE", "/api/v1/chats/{id}/messages/{mid}", FakeFault::hang());
    t.act()->deleteSelected();
    QVERIFY(pressInDialog("delete-messages-dialog", "delete-for-me"));
    QTRY_COMPARE(t.h.server.pendingRequests().size(), 1);
    QVERIFY(t.h.server.answerPending(t.h.server.pendingRequests().first(),
                                     FakeResponse::error(409, "conflict", "Deleting is paused.")));
    // The refusal ends the batch: the selection goes and the error line alone
    // tells it; the second message was not tried.
    QTRY_COMPARE(t.errorLine(), QStringLiteral("Deleting is paused."));
    QVERIFY(t.act()->selection().isEmpty());
    QVERIFY(!t.h.screen->findChild<SelectionBar *>()->isVisible());
    QVERIFY(snack(t.h.window.get()).isEmpty());
    // No request for the second message shows that the deletes go out one after another and that a
    // refusal other than 403 ends the row of them.
    QCOMPARE(t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[3]).size(), 0);
}

void TestMessageActions::forwardsSeveralMessagesToAnotherChat()
{
    Team t;
    t.h.conv->addUser({"u3", "Cleo Park"});
    const QString other = t.h.conv->addGroupChat("Weekend plans", {"u1", "u2", "u3"}, "weekend");
    QVERIFY(t.open());
    // Bob's store is opened on the target chat, not on the source, as the copies are expected
    // there.
    PeerStore bob(t.h, "u2", other);
    // Selected in reverse on purpose: b2 first, then b1. The request checked below lists the ids
    // in this order, so forwarding follows the selection, whereas the copied text follows the
    // thread.
    t.act()->select(t.ids[1]);
    t.act()->toggleSelected(t.at(0));
    t.act()->forwardSelected();
    ChatPicker *picker = nullptr;
    QTRY_VERIFY((picker = topLevel<ChatPicker>("chat-picker")));
    // Without a search Saved Messages stands first; the search for "week" then narrows the list to
    // the one chat whose name contains it.
    QCOMPARE(picker->shownIds().first(), ChatPicker::kSaved);
    picker->search()->setText("week");
    QCOMPARE(picker->shownIds(), QStringList{other});
    picker->findChild<QCheckBox *>("forward-hide-sender")->setChecked(true);
    picker->choose(other);
    // The target opens with the draft; sending with an empty composer forwards.
    ChatThreadScreen *target = nullptr;
    QTRY_VERIFY((target = t.h.window->findChild<ChatThreadScreen *>("chat-thread-" + other)));
    // The selection ends once the target has opened with its draft, before anything has been sent.
    QTRY_VERIFY(t.act()->selection().isEmpty());
    // It may have opened before it was found.
    QTRY_VERIFY(target->positioned());
    auto *composer = qobject_cast<ConversationComposer *>(target->composer());
    QTest::keyClick(composer->composer()->field(), Qt::Key_Return);
    // The request goes to the chat the messages come from; the target travels in the body as
    // to_chat_id. The check box set in the picker arrives as hide_sender, so the draft has carried
    // it through the opening of the other chat.
    QTRY_COMPARE(t.h.server.requests("POST", "/api/v1/chats/team/messages/forward").size(), 1);
    const QJsonObject body =
        t.h.server.requests("POST", "/api/v1/chats/team/messages/forward").first().jsonObject();
    QCOMPARE(body.value("message_ids").toArray(), (QJsonArray{t.ids[1], t.ids[0]}));
    QCOMPARE(body.value("to_chat_id").toString(), other);
    QCOMPARE(body.value("hide_sender").toBool(), true);
    // Bob sees both copies in the target chat.
    QTRY_COMPARE(bob.store->messagesOf(ThreadKey(other)).size(), 2);
}

// Saved Messages are asked of the server when picked: its refusal reads on
// the screen's error line, and nothing is forwarded.
void TestMessageActions::aRefusedForwardTargetShowsOnTheErrorLine()
{
    Team t;
    QVERIFY(t.open());
    // Replaces the fake server's answer for Saved Messages, so choosing that entry fails before
    // there is a chat to forward into.
    t.h.server.route("GET", "/api/v1/chats/saved",
                     FakeResponse::error(403, "forbidden", "Saved Messages are resting for a minute."));
    t.act()->forward({t.at(0)});
    ChatPicker *picker = nullptr;
    QTRY_VERIFY((picker = topLevel<ChatPicker>("chat-picker")));
    picker->choose(ChatPicker::kSaved);
    QTRY_COMPARE(t.errorLine(), QStringLiteral("Saved Messages are resting for a minute."));
    QVERIFY(t.h.server.requests("POST", "/api/v1/chats/team/messages/forward").isEmpty());
}

void TestMessageActions::reportOffersBlockAndAFailedBlockIsShown()
{
    Team t;
    QVERIFY(t.open());
    // Two rounds on the same message: first the block is refused, then it works. The refused round
    // comes first because afterwards Bob is blocked, and the round could no longer show that a
    // refusal leaves him unblocked.
    for (const bool refused : {true, false}) {
        if (refused)
            t.actions->refuseNext("block", 500, "Blocking is down for a moment.");
        t.rightClick(0);
        QVERIFY(pressInMenu("report"));
        ReportScreen *form = nullptr;
        QTRY_VERIFY((form = t.h.window->findChild<ReportScreen *>()));
        QVERIFY(!form->readyToSend());
        form->chooseReason("other");
        form->setComment("   ");
        QVERIFY(!form->readyToSend()); // "Other" needs words
        form->setComment("  sells fake tickets  ");
        QVERIFY(form->readyToSend());
        form->send();
        // The follow-up's button is named after its label, so a change of the words "Block user"
        // changes the name looked up here.
        QVERIFY(pressInDialog("report-followups", "report-followup-Block user"));
        QTRY_VERIFY(!snack(t.h.window.get()).isEmpty());
        QCOMPARE(snack(t.h.window.get()),
                 refused ? QStringLiteral("Blocking is down for a moment.") : QStringLiteral("Blocked"));
        QCOMPARE(t.actions->blockedBy("u1").contains("u2"), !refused);
        // Without this the first round's snack bar would still be showing, and the second round's
        // wait for a non-empty text would end on the old message.
        t.h.window->findChild<SnackBarHost *>()->dismiss();
    }
    const QList<FakeRequest> reports =
        t.h.server.requests("POST", "/api/v1/chats/team/messages/" + t.ids[0] + "/report");
    // Both reports arrived, so a block that fails afterwards does not undo or repeat the report.
    // The details reach the server without the spaces typed around them.
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports.first().jsonObject(),
             (QJsonObject{{"reason", "other"}, {"details", "sells fake tickets"}}));
}

// The part that asked for the report goes while the form is open: once sent,
// only the thanks shows, and no follow-up is offered or run.
void TestMessageActions::reportWhoseCallerWentOnlyThanks()
{
    Team t;
    QVERIFY(t.open());
    // Stands for the part of the screen that asks for the report. It is a widget of its own so
    // that it can be deleted while the screen and the window live on.
    auto *caller = new QWidget(t.h.screen);
    int sent = 0;
    bool followed = false;
    // The returned task is kept in flow so that the test can ask whether the whole course, form,
    // sending and thanks, has ended. The two lambdas stand in for the request and the follow-up
    // and only note that they ran.
    auto flow = showReportScreen(caller,
                                 [&sent](QString, std::optional<QString>) -> QCoro::Task<> {
                                     ++sent;
                                     co_return;
                                 },
                                 QStringLiteral("Report message"),
                                 {{QStringLiteral("Block user"), [&followed]() -> QCoro::Task<> {
                                       followed = true;
                                       co_return;
                                   }}});
    ReportScreen *form = nullptr;
    QTRY_VERIFY((form = t.h.window->findChild<ReportScreen *>()));
    // Deleted with the form open and before anything is sent, so whatever runs after the sending
    // must cope with a caller that no longer exists.
    delete caller;
    form->chooseReason("spam");
    form->send();
    QTRY_VERIFY(flow.isReady());
    // The report itself is still sent, and just once; what falls away with the caller is the offer
    // of follow-ups.
    QCOMPARE(sent, 1);
    QCOMPARE(snack(t.h.window.get()), QStringLiteral("Thanks, we'll review it."));
    QVERIFY(!topLevel<QDialog>("report-followups"));
    QVERIFY(!followed);
}

// A gallery wallpaper's upload and a block after a report go on when the
// conversation closes during their wait: the wallpaper is still stored and
// the block still told, and nothing of the closed screen is touched.
void TestMessageActions::uploadAndBlockFinishAfterTheConversationCloses()
{
    // Waits until the held request has arrived, closes the conversation and waits until the screen
    // is destroyed, then returns the request's id for answerPending(). It gives nullopt if the
    // request does not come, if more than one is pending or if the screen stays. Results instead
    // of QVERIFY, because that macro returns without a value and cannot stand in a lambda that
    // returns one.
    const auto closeWhileHeld = [](Team &t, const QByteArray &method, const QString &path) {
        if (!t.h.server.waitForRequests(method, path) || t.h.server.pendingRequests().size() != 1)
            return std::optional<int>();
        // QPointer turns null when the screen is destroyed. Waiting for that, and not just for the
        // pop, makes sure the answer comes when nothing of the screen is left.
        QPointer<ChatThreadScreen> screen(t.h.screen);
        t.h.navigator->pop();
        if (!QTest::qWaitFor([&] { return screen.isNull(); }, kTestConditionLimitMs))
            return std::optional<int>();
        return std::optional<int>(t.h.server.pendingRequests().first());
    };
    {
        Team t;
        FakeMedia media(t.h.server);
        QVERIFY(t.open());
        QTemporaryDir folder;
        const QString photo = folder.filePath("sunset.png");
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(QColor(240, 120, 40));
        QVERIFY(picture.save(photo));
        // Takes the place of the file dialog, which a test could not operate, and returns the
        // picture just saved.
        FilePicking::setPicker(
            [photo](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {photo}; });
        // The picker is shared by the whole process. The guard puts the default back even when a
        // QVERIFY below leaves the test early.
        const auto restore = qScopeGuard([] { FilePicking::setPicker({}); });
        // The upload's closing request is the one held, so the conversation goes away at a point
        // where the picture is not yet stored as the chat's wallpaper.
        t.h.server.failNextOn("POST", "/api/v1/media/{id}/complete", FakeFault::hang());
        t.act()->chooseWallpaper();
        QVERIFY(pressInDialog("wallpaper-picker", "wallpaper-gallery"));
        const std::optional<int> held = closeWhileHeld(t, "POST", "/api/v1/media/{id}/complete");
        QVERIFY(held);
        // The path splits at its slashes into an empty part 0, then "api", "v1", "media" and the
        // id as part 4. The id is needed both to answer with the right record and to compare with
        // the stored preference.
        const QString id =
            t.h.server.requests("POST", "/api/v1/media/{id}/complete").first().path.section('/', 4, 4);
        QVERIFY(t.h.server.answerPending(*held, FakeResponse::data(media.record(id))));
        // This request can only follow the answer given above, so it was made after the screen had
        // gone. The snack bar belongs to the window, which is why it can still tell the result.
        QTRY_COMPARE(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences").size(), 1);
        QCOMPARE(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences")
                     .first()
                     .jsonObject()
                     .value("wallpaper_media_id"),
                 QJsonValue(id));
        QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Wallpaper set"));
    }
    {
        Team t;
        QVERIFY(t.open());
        // The second half holds the block instead of the upload. It runs in a scope with its own
        // Team, so the requests and snack bars of the first half cannot satisfy its checks.
        t.h.server.failNextOn("PUT", "/api/v1/blocks/{user}", FakeFault::hang());
        t.rightClick(0);
        QVERIFY(pressInMenu("report"));
        ReportScreen *form = nullptr;
        QTRY_VERIFY((form = t.h.window->findChild<ReportScreen *>()));
        form->chooseReason("spam");
        form->send();
        QVERIFY(pressInDialog("report-followups", "report-followup-Block user"));
        const std::optional<int> held = closeWhileHeld(t, "PUT", "/api/v1/blocks/{user}");
        QVERIFY(held);
        QVERIFY(t.h.server.answerPending(*held, FakeResponse::noContent()));
        QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Blocked"));
    }
}

void TestMessageActions::requestIsViewedAndReadBeforeAccepting()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "req");
    for (int i = 0; i < 3; ++i)
        h.conv->addMessage(chat, "u2", QStringLiteral("hi %1").arg(i));
    FakeActions actions(h.server, *h.conv);
    actions.makeRequest(chat, "u1");
    QVERIFY(h.start());
    QStringList viewing;
    // Connected before the chat is opened, so the "chat.viewing" event sent on opening is not
    // missed.
    QObject::connect(h.conv.get(), &FakeConversation::clientEvent,
                     [&](const QString &, const QString &event, const QJsonObject &data) {
                         if (event == "chat.viewing")
                             viewing.append(data.value("chat_id").toString());
                     });
    QVERIFY(h.open(chat));
    // A request is viewed and read like any chat, before it is accepted.
    QTRY_VERIFY(!h.readMarks(chat).isEmpty());
    QTRY_VERIFY(viewing.contains(chat));
    auto *bar = h.screen->findChild<QWidget *>("message-request-bar");
    QVERIFY(bar && bar->isVisible());
    // The bar stands in place of the composer until the request is accepted; the last check of
    // this test sees the composer return.
    QVERIFY(!h.screen->composer()->isVisible());

    // A refused accept shows the server's text and leaves the bar usable.
    actions.refuseNext("accept", 409, "The request was withdrawn.");
    bar->findChild<QPushButton *>("request-accept")->click();
    QTRY_COMPARE(snack(h.window.get()), QStringLiteral("The request was withdrawn."));
    QVERIFY(bar->findChild<QPushButton *>("request-accept")->isEnabled());

    bar->findChild<QPushButton *>("request-accept")->click();
    QTRY_VERIFY(h.screen->composer()->isVisible());
}

void TestMessageActions::requestBarDeletesOrBlocks_data()
{
    // An empty "dialog" means the button acts without asking, and an empty "said" means that no
    // text is checked. The test also reads a filled "dialog" as the sign that u2 must end up
    // blocked.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("said");
    QTest::newRow("delete") << "request-delete"
                            << ""
                            << "Request deleted.";
    QTest::newRow("block") << "request-block"
                           << "block-dialog"
                           << "";
}

void TestMessageActions::requestBarDeletesOrBlocks()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QFETCH(QString, said);
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = h.conv->addDirectChat("u1", "u2", "req");
    h.conv->addMessage(chat, "u2", "hi, remember me?");
    FakeActions actions(h.server, *h.conv);
    actions.makeRequest(chat, "u1");
    QVERIFY(h.start());
    QVERIFY(h.open(chat));
    // Closing the page destroys it, and h.screen itself would not tell. The guarded pointer lets
    // the check below accept either a destroyed screen or one that is no longer on top.
    QPointer<ChatThreadScreen> screen(h.screen);
    auto *bar = h.screen->findChild<QWidget *>("message-request-bar");
    QVERIFY(bar && bar->isVisible());
    bar->findChild<QPushButton *>(button)->click();
    if (!dialog.isEmpty())
        QVERIFY(pressInDialog(dialog, "confirm-action"));
    // The request's history goes either way and the page closes.
    QTRY_COMPARE(h.server.requestCount("DELETE", "/api/v1/chats/req/history"), 1);
    QTRY_VERIFY(!screen || h.navigator->top() != screen);
    if (!said.isEmpty())
        QTRY_COMPARE(snack(h.window.get()), said);
    // For "delete" the dialog is empty and u2 must not be blocked; for "block" it is filled and u2
    // must be. One comparison covers both, so deleting a request cannot quietly block as well.
    QCOMPARE(actions.blockedBy("u1").contains("u2"), !dialog.isEmpty());
}

// In a group the bar offers Leave and no Block: a refusal keeps the chat
// and says why; leaving takes the member out at the server, drops the chat
// and closes the page.
void TestMessageActions::requestBarLeavesAGroup()
{
    ThreadHarness h;
    h.conv->addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat =
        h.conv->addGroupChat(QStringLiteral("Weekend hikers 🥾⛰️"), {"u1", "u2"}, "hikers");
    h.conv->addMessage(chat, "u2", "Welcome aboard!");
    FakeActions actions(h.server, *h.conv);
    actions.makeRequest(chat, "u1");
    QVERIFY(h.start());
    // The thread opened from another page: leaving goes back to the first.
    const int first = h.navigator->depth();
    auto *between = new HomePage(QStringLiteral("Between"));
    QPointer<HomePage> betweenAlive(between);
    h.navigator->push(between);
    QVERIFY(h.open(chat));
    QPointer<ChatThreadScreen> screen(h.screen);
    auto *bar = h.screen->findChild<QWidget *>("message-request-bar");
    QVERIFY(bar && bar->isVisible());
    QVERIFY(!bar->findChild<QPushButton *>("request-block"));
    // The button keeps the object name it has in a direct chat and differs in its text, so the
    // text is what shows that a group offers leaving.
    QPushButton *leave = bar->findChild<QPushButton *>("request-delete");
    QCOMPARE(leave->text(), QStringLiteral("Leave"));
    const QString member = "/api/v1/groups/" + chat + "/members/u1";

    int asked = 0;
    // The first call is refused and later ones succeed, so both outcomes are seen on one page
    // without building it twice.
    h.server.route("DELETE", "/api/v1/groups/{id}/members/{user}", [&asked](const FakeRequest &) {
        return ++asked == 1 ? FakeResponse::error(403, "forbidden", "You can't leave yet.")
                            : FakeResponse::noContent();
    });
    leave->click();
    QTRY_COMPARE(snack(h.window.get()), QStringLiteral("You can't leave yet."));
    // A refusal must leave things as they were: the page on top and the chat in the store.
    QCOMPARE(h.navigator->top(), screen.data());
    QVERIFY(h.store->chatById(chat).has_value());

    leave->click();
    QTRY_COMPARE(h.server.requests("DELETE", member).size(), 2);
    QTRY_VERIFY(!screen || h.navigator->top() != screen);
    QTRY_COMPARE(h.navigator->depth(), first);
    QVERIFY(!betweenAlive || h.navigator->top() != betweenAlive);
    QTRY_VERIFY(!h.store->chatById(chat).has_value());
    // Leaving is done by removing the member alone; the history request that deleting a direct
    // request sends must not follow here.
    QCOMPARE(h.server.requestCount("DELETE", "/api/v1/chats/" + chat + "/history"), 0);
}

void TestMessageActions::forwardDraftsBelongToTheAccount()
{
    Team t;
    // Starting is enough: the drafts hang on the store, and no thread is needed to put or take
    // one.
    QVERIFY(t.h.start());
    ForwardDraft draft;
    draft.sourceChatId = t.chat;
    draft.messageIds = {t.ids[0]};
    // Filed under the target chat's id, while the draft itself names the source chat and its
    // messages.
    ForwardDrafts::of(t.h.store.get()).put("weekend", draft);
    QVERIFY(!ForwardDrafts::of(t.h.store.get()).isEmpty());
    // Signing out or switching accounts resets the store: the draft goes.
    t.h.store->reset();
    // take() with nothing kept gives an empty result. The check before the reset made sure that
    // the draft had been there, so it is the reset that removed it.
    QVERIFY(!ForwardDrafts::of(t.h.store.get()).take("weekend"));
}

void TestMessageActions::messageInfoListsReaders()
{
    Team t;
    QVERIFY(t.open());
    // Fresh messages so the server still keeps the readers.
    const QString mine = t.h.conv->postAs("u1", t.chat, "fresh").value("id").toString();
    QTRY_VERIFY(t.h.store->messageById(t.chat, mine).has_value());
    t.h.conv->readAs("u2", t.chat, t.h.conv->lastSequence(t.chat));
    // The info screen is opened only after Bob's read mark has reached Ann's store; earlier it
    // could be asked for while the message still counted as unread.
    QTRY_VERIFY(t.h.store->peerReadOf(t.chat) >= t.h.conv->lastSequence(t.chat));
    t.act()->run("info", *t.h.store->messageById(t.chat, mine));
    MessageInfoScreen *info = nullptr;
    QTRY_VERIFY((info = t.h.window->findChild<MessageInfoScreen *>()));
    QTRY_VERIFY(info->findChild<QWidget *>("message-info-reader-u2"));

    // Refuses the next request for readers, so calling load() again swaps the list for the error
    // with its retry button.
    t.actions->refuseNext("seen-by", 500, "Readers are not available.");
    info->load();
    // A spinner while the readers are asked for.
    auto *loading = info->findChild<ViewerSpinner *>("message-info-loading");
    QVERIFY(loading && loading->isVisibleTo(info));
    QTRY_VERIFY(info->findChild<QWidget *>("message-info-error"));
    info->findChild<QPushButton *>("message-info-retry")->click();
    QTRY_VERIFY(info->findChild<QWidget *>("message-info-reader-u2"));
}

void TestMessageActions::replyAndEditUseTheComposer()
{
    Team t;
    QVERIFY(t.open());
    auto *composer = qobject_cast<ConversationComposer *>(t.h.screen->composer());
    // Gives the id of the reply target or an empty string, so a single comparison serves for
    // "answers this message" and "answers none". editingId does the same for the edit.
    const auto replyId = [composer] {
        const std::optional<Message> target = composer->composer()->inputs().replyTo;
        return target ? (*target)->id : QString();
    };
    const auto editingId = [composer] {
        const std::optional<Message> editing = composer->composer()->inputs().editing;
        return editing ? (*editing)->id : QString();
    };
    // A draft that is already in the field; the steps below must hand it back after each edit.
    composer->controller()->setWithEntities("draft text");
    t.rightClick(1);
    QVERIFY(pressInMenu("reply"));
    QTRY_COMPARE(replyId(), t.ids[1]);
    // A second edit keeps what the first put aside; cancelling gives back
    // the draft and the reply target from before both.
    t.rightClick(2);
    QVERIFY(pressInMenu("edit"));
    QTRY_COMPARE(composer->controller()->text(), QStringLiteral("a1 mine"));
    // While editing, the reply target is put aside with the draft. Were it kept, the composer
    // would be replying and editing at once.
    QVERIFY(replyId().isEmpty());
    t.rightClick(3);
    QVERIFY(pressInMenu("edit"));
    QTRY_COMPARE(editingId(), t.ids[3]);
    QCOMPARE(composer->controller()->text(), QStringLiteral("a2 mine"));
    // cancelReplyOrEdit() undoes one layer per call: here the edit, whose end restores draft and
    // reply, then the reply. It returns whether there was something to undo, so the third call
    // gives false.
    QVERIFY(composer->cancelReplyOrEdit());
    QVERIFY(editingId().isEmpty());
    QCOMPARE(composer->controller()->text(), QStringLiteral("draft text"));
    QCOMPARE(replyId(), t.ids[1]);
    // Cancelling a reply leaves the plain composer.
    QVERIFY(composer->cancelReplyOrEdit());
    QVERIFY(replyId().isEmpty());
    QVERIFY(!composer->cancelReplyOrEdit());
    // A reply drops a pending forward.
    composer->setForwardDraft({t.chat, {t.ids[0]}, "Forward message", "b1 hello"});
    QVERIFY(composer->composer()->inputs().forward);
    t.rightClick(0);
    QVERIFY(pressInMenu("reply"));
    QTRY_COMPARE(replyId(), t.ids[0]);
    QVERIFY(!composer->composer()->inputs().forward);
    QVERIFY(composer->cancelReplyOrEdit());

    t.rightClick(3);
    QVERIFY(pressInMenu("edit"));
    QTRY_COMPARE(composer->controller()->text(), QStringLiteral("a2 mine"));
    // Replying while editing gives the draft back, then replies.
    t.rightClick(0);
    QVERIFY(pressInMenu("reply"));
    QTRY_COMPARE(composer->controller()->text(), QStringLiteral("draft text"));
    QVERIFY(t.h.send("answer"));
    QTRY_COMPARE(t.h.server.requests("POST", "/api/v1/chats/team/messages").size(), 1);
    // The sent message must carry the reply chosen during the edit. The edit that was open before
    // it must leave no trace in the request.
    QCOMPARE(t.h.server.requests("POST", "/api/v1/chats/team/messages")
                 .first()
                 .jsonObject()
                 .value("reply_to_message_id"),
             QJsonValue(t.ids[0]));

    // An edit started while a typed draft waits for its pause saves that
    // draft at once.
    QTRY_VERIFY(composer->controller()->text().isEmpty());
    const auto draftsSent = [&t] { return t.h.server.requests("PUT", "/api/v1/chats/team/draft"); };
    // Counted relative to this point, since the text handled earlier in the test may already have
    // caused draft requests.
    const qsizetype before = draftsSent().size();
    QTest::keyClicks(composer->composer()->field(), "typed before the edit");
    // Confirms that the typed text is still waiting to be saved, or the immediate save checked
    // below would prove nothing.
    QVERIFY(composer->drafts()->waiting());
    // Starts the edit directly, without the menu, whose opening takes time in which the waiting
    // draft could be saved by its own pause.
    composer->startEdit(t.at(3));
    QVERIFY(!composer->drafts()->waiting());
    QTRY_COMPARE(draftsSent().size(), before + 1);
    QCOMPARE(draftsSent().last().jsonObject().value("body"), QJsonValue("typed before the edit"));
    QVERIFY(composer->cancelReplyOrEdit());
    QCOMPARE(composer->controller()->text(), QStringLiteral("typed before the edit"));
}

void TestMessageActions::chatActionsFromTheHeaderMenu()
{
    Team t;
    QVERIFY(t.open());
    // The current wallpaper again sends nothing; another one is stored.
    t.act()->chooseWallpaper();
    QVERIFY(pressInDialog("wallpaper-picker", "wallpaper-default"));
    // A pause for a request that should not come, as no event tells that choosing the current
    // wallpaper sent nothing.
    QTest::qWait(150);
    QVERIFY(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences").isEmpty());
    t.act()->chooseWallpaper();
    QVERIFY(pressInDialog("wallpaper-picker", "wallpaper-dusk"));
    QTRY_COMPARE(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences").size(), 1);
    QCOMPARE(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences")
                 .first()
                 .jsonObject()
                 .value("wallpaper"),
             QJsonValue("dusk"));
    // The choice must also reach the store's chat, from which the rest of the app reads it.
    QTRY_COMPARE(t.h.store->chatById(t.chat).value()->more().wallpaper.value_or(QString()),
                 QStringLiteral("dusk"));

    // A refused auto-delete shows the server's text and changes nothing.
    t.actions->refuseNext("auto-delete", 403, "Only admins can change this.");
    t.act()->chooseAutoDelete();
    QDialog *sheet = nullptr;
    QTRY_VERIFY((sheet = topLevel<QDialog>("auto-delete-sheet")));
    auto *explained = sheet->findChild<QLabel *>("sheet-description");
    QVERIFY(explained && explained->isVisible());
    QVERIFY(explained->text().startsWith("Messages older than this are removed for everyone in the chat."));
    QVERIFY(saveScreenShot(sheet, "auto-delete-sheet-light"));
    // The number in the button's name is the time in seconds: 24 × 3600 = 86400, the "1 day" of
    // the snack bar further down.
    QVERIFY(pressInDialog("auto-delete-sheet", "auto-delete-86400"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Only admins can change this."));
    // The refused time must not stay on the screen's chat, or the sheet would mark a value that
    // the server does not have.
    QVERIFY(!t.h.screen->chat().value()->more().autoDeleteSeconds);
    AppTheme::instance().apply(Brightness::Dark);
    t.act()->chooseAutoDelete();
    QTRY_VERIFY((sheet = topLevel<QDialog>("auto-delete-sheet")));
    QVERIFY(saveScreenShot(sheet, "auto-delete-sheet-dark"));
    // Back to light before the choice, so that the rest of the test does not run in dark colours.
    AppTheme::instance().apply(Brightness::Light);
    QVERIFY(pressInDialog("auto-delete-sheet", "auto-delete-86400"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Messages will be deleted after 1 day."));
    // The screen keeps the new time: the sheet marks it, and choosing it again sends nothing.
    QCOMPARE(t.h.screen->chat().value()->more().autoDeleteSeconds.value_or(0), qint64(86400));
    t.act()->chooseAutoDelete();
    QTRY_VERIFY((sheet = topLevel<QDialog>("auto-delete-sheet")));
    // Every choice carries a radio mark, filled on the current time only.
    QStringList on;
    const QList<QLabel *> marks = sheet->findChildren<QLabel *>("sheet-radio");
    // Collects the object names of the rows whose mark is on, so a second mark left on by mistake
    // would show up in the comparison instead of being overlooked.
    for (QLabel *mark : marks)
        if (mark->property("on").toBool())
            on << mark->parentWidget()->objectName();
    QCOMPARE(marks.size(), 4);
    QCOMPARE(on, QStringList{"auto-delete-86400"});
    QVERIFY(sheet->findChild<QPushButton *>("auto-delete-86400")->isChecked());
    QVERIFY(pressInDialog("auto-delete-sheet", "auto-delete-86400"));

    // Clearing for the user only hides the loaded history.
    t.act()->clearHistory();
    QVERIFY(pressInDialog("clear-history-dialog", "confirm-clear-history"));
    QTRY_COMPARE(t.h.server.requests("DELETE", "/api/v1/chats/team/history").size(), 1);
    QCOMPARE(t.h.server.requests("DELETE", "/api/v1/chats/team/history").first().queryItem("for"),
             QStringLiteral("me"));
    // Three choices of one day were made but only two requests sent: the refused one and the
    // stored one. The third equals the current time and must send nothing.
    QCOMPARE(t.h.server.requests("PUT", "/api/v1/chats/team/auto-delete").size(), 2);
    QTRY_COMPARE(t.h.model()->storedCount(), 0);
}

// ---- file actions, topics, drag selection ---------------------------------------------------

void TestMessageActions::fileTexts_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // A main type such as "image" gives the word and the subtype gives the ending: image/jpeg
    // becomes "Photo · JPEG".
    QTest::newRow("jpeg") << "image/jpeg"
                          << "a.jpg"
                          << "Photo · JPEG";
    // For svg+xml the part after the plus sign is what shows, and for vnd.ms-excel in the next row
    // it is the last part, "EXCEL".
    QTest::newRow("svg") << "image/svg+xml"
                         << ""
                         << "Photo · XML";
    QTest::newRow("excel") << "application/vnd.ms-excel"
                           << ""
                           << "File · EXCEL";
    // The type application/octet-stream says nothing of the content, so the ending comes from the
    // file name instead, here TXT.
    QTest::newRow("octet by name") << "application/octet-stream"
                                   << "report.txt"
                                   << "File · TXT";
    // The dot of .bashrc starts the name and does not set off an ending, so just "File" is left.
    QTest::newRow("dot file") << "application/octet-stream"
                              << ".bashrc"
                              << "File";
    // Whatever follows the semicolon is dropped. The subtype is used although the name ends in
    // .txt, so the name counts only where the type is of no help.
    QTest::newRow("parameters") << "text/plain; charset=utf-8"
                                << "notes.txt"
                                << "File · PLAIN";
    QTest::newRow("no subtype") << "video"
                                << ""
                                << "Video";
}

void TestMessageActions::fileTexts()
{
    QFETCH(QString, mime);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(MediaInfoSheet::fileTypeLabel(mime, name.isEmpty() ? std::nullopt : std::optional(name)), type);
    // The checks below take nothing from the table, so they are tied to one row and run once.
    // Renaming the row "jpeg" would switch them off without a failure.
    if (QByteArray(QTest::currentDataTag()) != "jpeg")
        return;
    // The rest once: link figures, facts, the storage-full body and the
    // outcome texts of a save to the cloud.
    QCOMPARE(MediaInfoSheet::linksSummary(0, 0, 0), QStringLiteral("None"));
    QCOMPARE(MediaInfoSheet::linksSummary(2, 3, 1), QStringLiteral("2 · 3 views · 1 download"));
    QCOMPARE(MediaInfoSheet::linksSummary(1, 1, 2), QStringLiteral("1 · 1 view · 2 downloads"));
    Media photo;
    photo.mimeType = "image/png";
    photo.fileSize = 2048;
    photo.width = 640;
    photo.height = 480;
    const auto facts = MediaInfoSheet::mediaFacts(photo);
    // The picture has no name and no length. The name still gets a line, as "Untitled", while the
    // duration is left out, which makes four facts with the dimensions last.
    QCOMPARE(facts.size(), 4);
    QCOMPARE(facts.first().second, QStringLiteral("Untitled"));
    QCOMPARE(facts.last(), (QPair<QString, QString>{"Dimensions", "640 × 480"}));
    QVERIFY(std::none_of(facts.cbegin(), facts.cend(), [](const auto &f) { return f.first == "Duration"; }));
    // 1048576 bytes are 1 MB and 1572864 are one and a half times that. When one of the two
    // figures is missing, as in the next check, the sentence with the figures is dropped and just
    // the advice remains.
    QCOMPARE(FileActions::storageFullText(QJsonObject{{"used", 1048576}, {"limit", 1572864}}),
             QStringLiteral("You're using 1 MB of 1.5 MB. Delete files you no longer need. Files people send "
                            "you don't count."));
    QCOMPARE(FileActions::storageFullText(QJsonObject{{"used", 5}}),
             QStringLiteral("Delete files you no longer need. Files people send you don't count."));
    const auto failure = [](int status, const QString &code, const QString &message) {
        return FileActions::saveToCloudFailure(std::make_exception_ptr(ApiException(status, code, message)));
    };
    // No text for a full storage: the caller shows a dialog for it, as fileActionsFromTheMenu()
    // checks, and a text here would add a snack bar to it.
    QCOMPARE(failure(403, "storage_full", "Full."), std::nullopt);
    QCOMPARE(failure(403, "content_protected", "x"), QStringLiteral("Saving is restricted in this chat."));
    QCOMPARE(failure(404, "not_found", "x"), QStringLiteral("This file is no longer available."));
    // With an empty message from the server a general sentence stands in. An error that is no
    // ApiException, as in the last of these checks, reads as a server that could not be reached.
    QCOMPARE(failure(500, "oops", ""), QStringLiteral("Could not save the file."));
    QCOMPARE(failure(0, "network_unavailable", "Offline"), QStringLiteral("Could not reach the server."));
    QCOMPARE(FileActions::saveToCloudFailure(std::make_exception_ptr(std::runtime_error("x"))),
             QStringLiteral("Could not reach the server."));
    // An animated or plain picture becomes one still PNG; junk gives nothing.
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray gif;
    // The bytes are a BMP, whatever the variable is called. asPng() has to decode any readable
    // picture and write it anew, and reading the result as "PNG" fails if the input was just
    // passed through.
    QBuffer buffer(&gif);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "BMP");
    QCOMPARE(QImage::fromData(FileActions::asPng(gif), "PNG").size(), QSize(4, 3));
    QVERIFY(FileActions::asPng("not a picture").isEmpty());
}

namespace {

// The value shown beside a fact of the info sheet ("" when absent).
QString factOf(QWidget *sheet, const QString &key)
{
    // The row's object name is made of "media-info-" and the fact's name. It must hold exactly two
    // labels, the name and then the value; any other number also gives an empty string, so a
    // changed layout fails the comparison.
    auto *row = sheet->findChild<QWidget *>(key);
    const QList<QLabel *> labels = row ? row->findChildren<QLabel *>() : QList<QLabel *>();
    return labels.size() == 2 ? labels.at(1)->text() : QString();
}

} // namespace

void TestMessageActions::fileActionsFromTheMenu()
{
    Team t;
    FakeMedia media(t.h.server);
    // A real PNG of 40 × 30 is stored under the id p1, so copying and saving can be checked by the
    // picture's size and by its bytes.
    const QJsonObject photo = media.addFile("p1", pngBytes({40, 30}), "image/png", "beach.png");
    t.ids.append(
        t.h.conv->addMessage(t.chat, "u1", "", {{"type", "image"}, {"media", photo}}).value("id").toString());
    QVERIFY(t.open());
    const int own = t.ids.size() - 1;

    // The own photo offers every file action, sharing its link included;
    // copying the image puts the picture on the clipboard.
    QGuiApplication::clipboard()->clear();
    t.rightClick(own);
    MessageMenu *menu = nullptr;
    QTRY_VERIFY((menu = topLevel<MessageMenu>("message-menu")));
    for (const char *key : {"copy-image", "save-media", "save-cloud", "share-link", "file-info"})
        QVERIFY2(menu->findChild<QToolButton *>(key), key);
    QVERIFY(pressInMenu("copy-image"));
    const auto hasImage = [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasImage();
    };
    // Copying the image may need its download first, so the longer time limit applies.
    QTRY_VERIFY_WITH_TIMEOUT(hasImage(), kTestConditionLimitMs);
    QCOMPARE(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData()).size(),
             QSize(40, 30));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Image copied"));

    // "Save As…" asks where and copies the file there.
    QTemporaryDir target;
    const QString chosen = target.filePath("from the menu.png");
    // Stands in for the system's save dialog and answers with a path in the temporary folder. It
    // is shared by the process, so it is put back below, before the folder and the path go out of
    // scope.
    MediaSaveFlow::setSaveDialog(
        [&](QWidget *, const QString &) -> std::optional<QString> { return chosen; });
    t.rightClick(own);
    QVERIFY(pressInMenu("save-media"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chosen), kTestConditionLimitMs);
    QFile saved(chosen);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Byte for byte the file that the server holds: saving must not decode and write the picture
    // anew as copying does.
    QCOMPARE(saved.readAll(), media.stored("p1").bytes);
    MediaSaveFlow::setSaveDialog({});

    // A full storage opens its dialog with the figures and no snack bar.
    t.actions->refuseNext("drive-save", 403, "", "storage_full");
    t.rightClick(own);
    QVERIFY(pressInMenu("save-cloud"));
    QDialog *full = nullptr;
    QTRY_VERIFY((full = topLevel<QDialog>("storage-full-dialog")));
    // The text begins with the advice, the form that storageFullText() gives when it has no pair
    // of figures to show.
    QVERIFY(full->findChild<QLabel *>("storage-full-text")->text().startsWith("Delete files"));
    QVERIFY(pressInDialog("storage-full-dialog", "storage-full-close"));
    QVERIFY(t.actions->driveOf("u1").isEmpty());
    // A file gone from the server, then a save that works.
    t.actions->refuseNext("drive-save", 404, "Gone.", "media_not_found");
    t.rightClick(own);
    QVERIFY(pressInMenu("save-cloud"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("This file is no longer available."));
    t.rightClick(own);
    QVERIFY(pressInMenu("save-cloud"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Saved to Cloud Storage"));
    // Three saves were tried and one worked, so one item must be there; the two refusals left
    // nothing behind.
    QCOMPARE(t.actions->driveOf("u1").size(), 1);
    QCOMPARE(t.h.server.requests("POST", "/api/v1/drive/save").last().jsonObject().value("media_id"),
             QJsonValue("p1"));

    // The info sheet of the own file: facts, the cloud copy and its links'
    // figures, and "Seen by" leading to the message info screen.
    const QString item = t.actions->driveOf("u1").first().value("id").toString();
    // The arguments after the item are views and downloads. Two links with 1 and 2 views and 0 and
    // 1 downloads add up to the "2 · 3 views · 1 download" expected below.
    t.actions->addLink(item, 1, 0);
    t.actions->addLink(item, 2, 1);
    t.rightClick(own);
    QVERIFY(pressInMenu("file-info"));
    QDialog *sheet = nullptr;
    QTRY_VERIFY((sheet = topLevel<QDialog>("media-info-sheet")));
    QCOMPARE(factOf(sheet, "media-info-Name"), QStringLiteral("beach.png"));
    QCOMPARE(factOf(sheet, "media-info-Type"), QStringLiteral("Photo · PNG"));
    QCOMPARE(factOf(sheet, "media-info-From"), QStringLiteral("You"));
    // Whether the file is in the cloud has to be asked of the server, so this fact is waited for,
    // while the ones above come from the message and are there at once. The links' figures are
    // read after it.
    QTRY_COMPARE(factOf(sheet, "media-info-Saved"), QStringLiteral("Yes, in your Cloud Storage"));
    QCOMPARE(factOf(sheet, "media-info-Links"), QStringLiteral("2 · 3 views · 1 download"));
    QVERIFY(saveScreenShot(sheet, "actions-media-info-own-saved"));
    sheet->findChild<QPushButton *>("media-info-seen")->click();
    QTRY_VERIFY(t.h.window->findChild<MessageInfoScreen *>("message-info-screen"));
}

void TestMessageActions::forwardSilentlyIntoATopic()
{
    Team t;
    const QString forum = t.h.conv->addGroupChat("Guild of Makers 🛠️", {"u1", "u2"}, "guild");
    t.h.conv->updateChat(forum, {{"is_forum", true}});
    t.actions->addTopic(forum, "t1", "Design");
    t.actions->addTopic(forum, "t2", "Archive", true);
    QVERIFY(t.open());
    // The way through the chat picker, used twice: ticks the silent box and chooses the forum. The
    // box is set again on the second pass because each forward opens a new picker.
    const auto pickForum = [&] {
        ChatPicker *picker = nullptr;
        QTRY_VERIFY((picker = topLevel<ChatPicker>("chat-picker")));
        picker->findChild<QCheckBox *>("forward-silent")->setChecked(true);
        picker->choose(forum);
    };
    TopicPicker *topics = nullptr;
    // Dismissing the topic sheet cancels the forward; the selection stays.
    t.act()->select(t.ids[0]);
    t.act()->forwardSelected();
    pickForum();
    QTRY_VERIFY((topics = topLevel<TopicPicker>("forward-topic-sheet")));
    QTRY_COMPARE(topics->shownIds(), QStringList{"t1"}); // closed topics only for their managers
    QVERIFY(saveScreenShot(topics, "actions-topic-picker"));
    topics->reject();
    QTRY_VERIFY(!topLevel<TopicPicker>("forward-topic-sheet"));
    // The selection ends when the target opens; dismissing the sheet comes before that, so Ann can
    // choose another target at once.
    QCOMPARE(t.act()->selection(), QStringList{t.ids[0]});

    t.act()->forwardSelected();
    pickForum();
    QTRY_VERIFY((topics = topLevel<TopicPicker>("forward-topic-sheet")));
    QPushButton *row = nullptr;
    QTRY_VERIFY((row = topics->findChild<QPushButton *>("forward-topic-t1")));
    row->click();
    ChatThreadScreen *target = nullptr;
    QTRY_VERIFY((target = t.h.window->findChild<ChatThreadScreen *>("chat-thread-" + forum)));
    // It may have opened before it was found.
    QTRY_VERIFY(target->positioned());
    auto *composer = qobject_cast<ConversationComposer *>(target->composer());
    QTest::keyClick(composer->composer()->field(), Qt::Key_Return);
    const QString path = "/api/v1/chats/team/messages/forward";
    // Just one request in the whole test: the dismissed attempt must have sent nothing. The box
    // from the picker and the topic from the sheet both come back in its body.
    QTRY_COMPARE(t.h.server.requests("POST", path).size(), 1);
    const QJsonObject body = t.h.server.requests("POST", path).first().jsonObject();
    QCOMPARE(body.value("silent").toBool(), true);
    QCOMPARE(body.value("to_topic_id").toString(), QStringLiteral("t1"));
    QCOMPARE(body.value("to_chat_id").toString(), forum);
}

void TestMessageActions::dragSelectsARunOfMessages()
{
    Team t;
    QVERIFY(t.open());
    QWidget *viewport = t.h.view()->viewport();
    // Worked out at each call and not kept, because the rows can move when the selection bar comes
    // or goes.
    const auto centre = [&](int i) {
        return t.h.view()->visualRect(t.h.model()->index(t.h.model()->rowOf(t.ids.at(i)))).center();
    };
    const auto moveTo = [&](int i, Qt::MouseButtons buttons) {
        // Built by hand so that the test decides which buttons are held during the move. The
        // button that caused the event is NoButton, as for any move; the held ones go in the next
        // argument, and they are what makes the move a drag.
        QMouseEvent move(QEvent::MouseMove, centre(i), viewport->mapToGlobal(centre(i)), Qt::NoButton,
                         buttons, {});
        QApplication::sendEvent(viewport, &move);
    };
    // A drag inside one row selects nothing; onto the next rows it selects
    // the run.
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(0));
    moveTo(0, Qt::LeftButton);
    QVERIFY(t.act()->selection().isEmpty());
    moveTo(2, Qt::LeftButton);
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[0], t.ids[1], t.ids[2]}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(2));
    QCOMPARE(t.act()->selection().size(), 3); // the release toggles nothing

    // A drag adds to what was selected at the press; moving back narrows the
    // added run but keeps the base.
    t.act()->select(t.ids[0]);
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(2));
    moveTo(3, Qt::LeftButton);
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[0], t.ids[2], t.ids[3]}));
    // The press was on row 2, so moving to row 1 makes the run 1 to 2. Row 3, added a moment ago,
    // drops out again, while row 0 stays because it was selected before the press.
    moveTo(1, Qt::LeftButton);
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[0], t.ids[1], t.ids[2]}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(1));

    // A click while selecting still toggles; a right-button drag selects nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(3));
    QCOMPARE(t.act()->selection().size(), 4);
    t.act()->clearSelection();
    QTest::mousePress(viewport, Qt::RightButton, {}, centre(0));
    moveTo(3, Qt::RightButton);
    QVERIFY(t.act()->selection().isEmpty());
    QTest::mouseRelease(viewport, Qt::RightButton, {}, centre(3));
    // The right button may have opened the message menu along the way. It is closed here so that a
    // later search for an open menu does not find it.
    if (MessageMenu *menu = topLevel<MessageMenu>("message-menu"))
        menu->close();
}

// A drag selects what a click could: the rows of service lines and of
// deleted messages between its ends stay out.
void TestMessageActions::dragSkipsServiceLinesAndDeletedPlaceholders()
{
    Team t;
    // With the constructor's four messages the indexes are: 4 for Bob's message that gets deleted,
    // 5 for the service line, 6 for Ann's newest.
    t.ids.append(t.h.conv->addMessage(t.chat, "u2", "b3 soon gone").value("id").toString());
    t.addServiceLine();
    t.ids.append(t.h.conv->addMessage(t.chat, "u1", "a3 mine").value("id").toString());
    QVERIFY(t.open());
    // Deleted while the thread is open, it stays as its placeholder.
    t.h.conv->deleteForEveryone(t.chat, t.ids[4]);
    QTRY_VERIFY(t.at(4).extra().deletedAt);
    // The placeholder must still have a row, or the drags below would cross nothing and pass for
    // the wrong reason.
    QVERIFY(t.h.model()->rowOf(t.ids[4]) >= 0);
    QWidget *viewport = t.h.view()->viewport();
    const auto centre = [&](int i) {
        return t.h.view()->visualRect(t.h.model()->index(t.h.model()->rowOf(t.ids.at(i)))).center();
    };
    const auto moveTo = [&](int i) {
        QMouseEvent move(QEvent::MouseMove, centre(i), viewport->mapToGlobal(centre(i)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    };
    // From the newest message up across the service line and the placeholder.
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(6));
    moveTo(3);
    // The run from 6 up to 3 covers four rows; 5 and 4 are left out. The result is in thread order
    // although the drag went upwards.
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[3], t.ids[6]}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(3));
    // Starting on the placeholder selects only the messages the run reaches.
    t.act()->clearSelection();
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(4));
    moveTo(2);
    // The press on row 4 only sets where the run starts. The rows 4 to 2 are in it, and of these 3
    // and 2 can be selected.
    QCOMPARE(t.act()->selection(), (QStringList{t.ids[2], t.ids[3]}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(2));
}

// A service line has no message menu: a right click on its pill and a long
// press both ask to delete it, and neither does anything while messages
// are selected.
void TestMessageActions::serviceLineOffersOnlyItsConfirmedDelete()
{
    Team t;
    t.addServiceLine();
    QVERIFY(t.open());
    QWidget *viewport = t.h.view()->viewport();
    const QModelIndex row = t.h.model()->index(t.h.model()->rowOf(t.ids[4]));
    const QRect rect = t.h.view()->visualRect(row);
    // The delegate gives the bubble's place relative to the row, so the row's corner is added to
    // get a point in the viewport. The width must be the one the row is drawn with, as the layout
    // depends on it.
    const QPoint pill =
        rect.topLeft() + t.h.screen->delegate()->geometry(row, rect.width()).bubble.center().toPoint();
    // True only if the confirmation appears within 3 seconds, no message menu is open beside it
    // and it has a cancel button, which is then pressed. Ending with the dialog closed lets the
    // checks follow each other without one finding the dialog of another.
    const auto asksToDelete = [&] {
        QDialog *dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = topLevel<QDialog>("delete-messages-dialog")) != nullptr; }, 3000))
            return false;
        const bool menu = topLevel<MessageMenu>("message-menu") != nullptr;
        auto *cancel = dialog->findChild<QAbstractButton *>("confirm-cancel");
        if (cancel)
            cancel->click();
        QTest::qWait(50);
        return !menu && cancel;
    };

    const auto rightClick = [&] {
        QTest::mousePress(viewport, Qt::RightButton, {}, pill);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, pill);
    };
    rightClick();
    QVERIFY(asksToDelete());
    // A press held still on the pill.
    QTest::mousePress(viewport, Qt::LeftButton, {}, pill);
    QVERIFY(asksToDelete());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pill);
    // The accessibility tree offers it as the pill's button.
    const auto deleteButton = [&]() -> std::optional<RowPart> {
        for (const RowPart &part : t.h.screen->delegate()->rowParts(rect, row))
            if (part.kind == RowPart::Kind::Button && part.name == "Delete")
                return part;
        return std::nullopt;
    };
    QVERIFY(deleteButton() && deleteButton()->enabled && deleteButton()->press);
    deleteButton()->press();
    QVERIFY(asksToDelete());
    // Three times the question was raised and cancelled: by right click, by long press and by the
    // accessible button. None of them may have sent a delete.
    QVERIFY(t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[4]).isEmpty());

    // While selecting, neither asks, and the line is not selected.
    t.act()->select(t.ids[0]);
    rightClick();
    QTest::mousePress(viewport, Qt::LeftButton, {}, pill);
    // Keeps the button down for a while, so that a hold is tried here as well as the right click
    // before the checks that nothing opened.
    QTest::qWait(700);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pill);
    QVERIFY(!topLevel<QDialog>("delete-messages-dialog"));
    QVERIFY(!topLevel<MessageMenu>("message-menu"));
    QCOMPARE(t.act()->selection(), QStringList{t.ids[0]});
    // While messages are selected the part stays in the row's list but is disabled, so assistive
    // tools still find it without being able to press it.
    QVERIFY(deleteButton() && !deleteButton()->enabled);

    // Confirmed, it is deleted.
    t.act()->clearSelection();
    rightClick();
    // Which button confirms depends on what the dialog offers for this line. pressInDialog()
    // leaves the dialog open when a button is missing, so the second name can be tried on the same
    // one.
    QVERIFY(pressInDialog("delete-messages-dialog", "confirm-delete") ||
            pressInDialog("delete-messages-dialog", "delete-for-everyone"));
    QTRY_COMPARE(t.h.server.requests("DELETE", "/api/v1/chats/team/messages/" + t.ids[4]).size(), 1);
}

void TestMessageActions::translatesTheNewestTextsOfTheChat()
{
    Team t;
    for (int i = 0; i < 21; ++i)
        t.ids.append(
            t.h.conv->addMessage(t.chat, "u2", QStringLiteral("line %1").arg(i)).value("id").toString());
    QVERIFY(t.open());
    const QString path = "/api/v1/ai/translate-batch";
    // A refusal is told and nothing is shown translated.
    t.actions->refuseNext("translate", 429, "Too many translations today.");
    // After a refusal the chat must not count as translated. Otherwise the next toggle would
    // switch translation off instead of asking again.
    t.act()->toggleChatTranslation();
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Too many translations today."));
    QVERIFY(t.act()->translations().isEmpty());
    QVERIFY(!t.act()->translatingChat());

    // One request with the newest 20 texts, oldest first; each answer shows
    // in place of its message.
    t.act()->toggleChatTranslation();
    QTRY_COMPARE(t.act()->translations().size(), 20);
    const QJsonArray texts = t.h.server.requests("POST", path).last().jsonObject().value("texts").toArray();
    QCOMPARE(texts.size(), 20);
    QCOMPARE(texts.first().toString(), QStringLiteral("line 1"));
    QCOMPARE(texts.last().toString(), QStringLiteral("line 20"));
    QVERIFY(t.act()->translations().value(t.ids.last()).endsWith("] line 20"));
    QVERIFY(!t.act()->translations().contains(t.ids.first()));
    QVERIFY(saveScreenShot(t.h.screen, "actions-chat-translated"));
    // The next toggle shows the originals without asking the server.
    t.act()->toggleChatTranslation();
    QVERIFY(t.act()->translations().isEmpty());
    // The refused request and the answered one. The third toggle, which goes back to the
    // originals, has added none.
    QCOMPARE(t.h.server.requests("POST", path).size(), 2);
}

void TestMessageActions::oneMessageLinkTranslationAndDeleteAll()
{
    Team t;
    QVERIFY(t.open());
    // "Copy link" copies the link the text holds.
    QGuiApplication::clipboard()->clear();
    t.act()->run("link", t.at(1));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Link copied"));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith("https://example.org"));
    // One message's translation shows in its own dialog; a refusal says why.
    t.act()->run("translate", t.at(0));
    QLabel *text = nullptr;
    // The dialog is looked up first and asked for its label only if it is there, as the condition
    // is evaluated again and again while the dialog has not opened yet.
    QTRY_VERIFY((text = topLevel<QDialog>("translation-dialog")
                            ? topLevel<QDialog>("translation-dialog")->findChild<QLabel *>("translation-text")
                            : nullptr));
    QTRY_VERIFY(text->text().endsWith("] b1 hello"));
    QVERIFY(pressInDialog("translation-dialog", "translation-done"));
    // Waits until the dialog has gone, or the search for the second one could find the first and
    // read its old text.
    QTRY_VERIFY(!topLevel<QDialog>("translation-dialog"));
    t.actions->refuseNext("translate", 429, "Too many translations today.");
    t.act()->run("translate", t.at(0));
    QTRY_VERIFY((text = topLevel<QDialog>("translation-dialog")
                            ? topLevel<QDialog>("translation-dialog")->findChild<QLabel *>("translation-text")
                            : nullptr));
    // The refusal shows in the dialog itself, where the translation would have stood, not in a
    // snack bar.
    QTRY_COMPARE(text->text(), QStringLiteral("Too many translations today."));
    QVERIFY(pressInDialog("translation-dialog", "translation-done"));
    QTRY_VERIFY(!topLevel<QDialog>("translation-dialog"));
    // "Delete all from" asks, then deletes everything that sender wrote here.
    t.act()->run("delete-all", t.at(0));
    QVERIFY(pressInDialog("delete-all-dialog", "confirm-delete-all"));
    // Bob wrote two of the four messages, b1 and b2. They go with one request for the member, as
    // the count at the end shows, and not with one for each message.
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("Deleted 2 messages"));
    QTRY_VERIFY(t.h.model()->rowOf(t.ids.at(0)) < 0 ||
                t.h.model()->messageAt(t.h.model()->rowOf(t.ids.at(0))).extra().deletedAt.has_value());
    QCOMPARE(t.h.server.requestCount("DELETE", "/api/v1/chats/" + t.chat + "/members/u2/messages"), 1);
}

void TestMessageActions::wallpaperFromTheGalleryAndThePaintedBackground()
{
    // The decode sizes and the lattice's first glyphs.
    QCOMPARE(ChatWallpaper::photoDecodeSize({1200, 800}, 1.5), 2048);
    QCOMPARE(ChatWallpaper::photoDecodeSize({700, 900}, 1.0), 1024);
    QCOMPARE(ChatWallpaper::photoDecodeSize({100, 100}, 1.0), 512);
    QCOMPARE(ChatWallpaper::photoDecodeSize({9000, 100}, 2.0), 8192);
    // Twelve drawn icons in a fixed order: row 0, column -1 the chat bubble,
    // column 0 the heart.
    const QStringList doodles{"chat",   "heart",    "star", "music", "camera", "emoji",
                              "coffee", "airplane", "paw",  "cloud", "send",   "headphones"};
    for (int cell = 0; cell < doodles.size(); ++cell) {
        QCOMPARE(ChatWallpaper::doodleGlyph(cell), doodles.at(cell));
        // The names are looked up among the app's icons too, so renaming or removing an icon fails
        // here and does not just leave a gap in the pattern.
        QVERIFY2(Icons::has(doodles.at(cell)), qPrintable(doodles.at(cell)));
    }
    // After the twelve glyphs the pattern starts over, so cell 12 shows the same one as cell 0.
    QCOMPARE(ChatWallpaper::doodleGlyph(12), ChatWallpaper::doodleGlyph(0));

    Team t;
    QVERIFY(t.open());
    auto *wallpaper = t.h.screen->findChild<ChatWallpaper *>();
    QVERIFY(wallpaper);
    QCOMPARE(wallpaper->kind(), ChatWallpaper::Kind::Doodle);
    // An empty photo is refused by the upload check; nothing is changed.
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty.png");
    // Opening for writing creates the file, and the temporary object closes it at once, which
    // leaves a file of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    FilePicking::setPicker([empty](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {empty}; });
    t.act()->chooseWallpaper();
    QVERIFY(pressInDialog("wallpaper-picker", "wallpaper-gallery"));
    QTRY_COMPARE(snack(t.h.window.get()), QStringLiteral("That file is empty."));
    // The check comes before the upload, so no progress dialog may be left open and no preference
    // may be stored.
    QVERIFY(!topLevel<QDialog>("wallpaper-progress"));
    QVERIFY(t.h.server.requests("PATCH", "/api/v1/chats/team/preferences").isEmpty());
    FilePicking::setPicker({});
    // A named wallpaper paints its colour behind the rows.
    t.act()->chooseWallpaper();
    QVERIFY(pressInDialog("wallpaper-picker", "wallpaper-dusk"));
    QTRY_COMPARE(wallpaper->kind(), ChatWallpaper::Kind::Colour);
    auto *column = qobject_cast<QWidget *>(wallpaper->parent());
    QVERIFY(column);
    // A point close to the corner of the list, translated into the coordinates of the wallpaper's
    // parent, because the picture is taken of that parent with its children. Grabbing the
    // wallpaper alone would not show whether something above it covers the colour.
    const QPoint underRows = t.h.view()->viewport()->mapTo(column, QPoint(2, 2));
    // Compared with the light theme's colour, the theme that init() set before this test.
    QTRY_COMPARE(column->grab().toImage().pixelColor(underRows),
                 *wallpaperColor(QStringLiteral("dusk"), Brightness::Light));
}

QTEST_MAIN(TestMessageActions)
#include "tst_message_actions.moc"
