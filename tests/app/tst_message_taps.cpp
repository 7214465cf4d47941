// What a tap inside a thread's rows opens, against the fake server: a
// mention and the sender's name open the user's profile; the forwarded
// header opens the user of origin before the chat of origin, a chat already
// listed without asking the server, and a chat the server hides tells so and
// opens nothing; a link to one of the app's own pages opens it inside the
// app; a sticker opens its pack; a call entry asks "Call … again?" with the
// earlier call's kind last and places the chosen call.
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "features/home/HomePage.h"
#include "features/profile/UserProfileScreen.h"
#include "features/thread/MessageTaps.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace {

QJsonObject entity(const QString &type, int offset, int length, const QJsonObject &more = {})
{
    QJsonObject json{{"type", type}, {"offset", offset}, {"length", length}};
    for (auto it = more.begin(); it != more.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

template <typename T> QList<T *> visible()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *typed = qobject_cast<T *>(widget); typed && typed->isVisible())
            found.append(typed);
    return found;
}

struct TapsThread : ThreadHarness {
    QString group;
    QString samChat;

    TapsThread()
    {
        conv->addUser({"u2", QStringLiteral("Amélie Dubois 🌸"), {}, "amelie"});
        conv->addUser({"u3", QStringLiteral("Sam Okafor"), {}, "samokafor"});
        conv->serveUsers();
        samChat = conv->addDirectChat("u1", "u3", "c9");
        conv->addMessage(samChat, "u3", "Hi Ann");
        group = conv->addGroupChat(QStringLiteral("Weekend hikers ⛰️"), {"u1", "u2", "u3"}, "g1");
    }

    int rowOf(const QString &messageId) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (idAt(row) == messageId)
                return row;
        return -1;
    }

    // Clicks the centre of a part of the message's bubble.
    void click(const QString &messageId, const std::function<QRectF(const BubbleLayout &)> &part)
    {
        const QModelIndex index = model()->index(rowOf(messageId));
        view()->scrollTo(index);
        QTest::qWait(20);
        const QRect rect = view()->visualRect(index);
        const RowGeometry g = screen->delegate()->geometry(index, rect.width());
        const QPointF at = QPointF(rect.topLeft()) + g.bubble.topLeft() + part(*g.layout).center();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at.toPoint());
    }

    // Clicks the character of the message's text at the offset.
    void clickText(const QString &messageId, int offset)
    {
        click(messageId, [offset](const BubbleLayout &layout) {
            for (const TextPiece &piece : layout.pieces) {
                const int local = offset - piece.textStart;
                if (piece.code || local < 0 || local >= piece.layout->text().size())
                    continue;
                const QTextLine line = piece.layout->lineForTextPosition(local);
                const qreal x = line.cursorToX(local);
                return QRectF(piece.origin + QPointF(x, line.y()), QSizeF(4, line.height()));
            }
            return QRectF(-100, -100, 1, 1);
        });
    }

    std::optional<QString> profileShown() const
    {
        std::optional<QString> id;
        (void)QTest::qWaitFor(
            [&] {
                for (UserProfileScreen *profile : visible<UserProfileScreen>())
                    if (profile->user())
                        id = profile->user()->id;
                return id.has_value();
            },
            3000);
        return id;
    }

    bool chatShown(const QString &chatId) const
    {
        return QTest::qWaitFor(
            [&] {
                for (ChatThreadScreen *thread : visible<ChatThreadScreen>())
                    if (thread->chatId() == chatId && thread != screen)
                        return true;
                return false;
            },
            3000);
    }
};

} // namespace

class TestMessageTaps : public QObject {
    Q_OBJECT
private slots:
    void rowTapsOpen_data();
    void rowTapsOpen();
    void commentsOpenAndReloadTheThreadOnClose();
    void callAgainAsksWithTheEarlierKindLast_data();
    void callAgainAsksWithTheEarlierKindLast();
};

void TestMessageTaps::rowTapsOpen_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("part");  // "sender", "forwarded", "media" or a text offset
    QTest::addColumn<QString>("opens"); // "profile:<id>", "chat:<id>", "snack:<text>", "page:<title>"
    const QString text = QStringLiteral("ping @Sam and kestrano://chats/c9");
    QTest::newRow("mention opens the profile")
        << QJsonObject{{"entities", QJsonArray{entity("mention", 5, 4, {{"user_id", "u3"}})}}} << "6"
        << "profile:u3";
    QTest::newRow("sender name opens the profile") << QJsonObject{} << "sender"
                                                   << "profile:u2";
    QTest::newRow("own page link opens inside the app")
        << QJsonObject{{"entities", QJsonArray{entity("url", 14, 19)}}} << "20"
        << "chat:c9";
    QTest::newRow("forwarded from a user opens the user, not the chat")
        << QJsonObject{{"forwarded_from_user_id", "u3"},
                       {"forwarded_from_chat_id", "c9"},
                       {"forwarded_from_name", "Sam Okafor"}}
        << "forwarded"
        << "profile:u3";
    QTest::newRow("forwarded from a listed chat opens it at once")
        << QJsonObject{{"forwarded_from_chat_id", "c9"},
                       {"forwarded_from_message_id", "p1"},
                       {"forwarded_from_name", "Sam Okafor"}}
        << "forwarded"
        << "chat:c9";
    QTest::newRow("forwarded from a hidden channel says so")
        << QJsonObject{{"forwarded_from_chat_id", "hidden1"},
                       {"forwarded_from_message_id", "p2"},
                       {"forwarded_from_name", "Night Owls 🦉"}}
        << "forwarded"
        << "snack:This chat is private, or you're not a member.";
    QTest::newRow("sticker opens its pack")
        << QJsonObject{{"type", "sticker"},
                       {"sticker", QJsonObject{{"id", "s1"}, {"pack_id", "pk1"}, {"emoji", "🐻"}}}}
        << "media"
        << "page:Sticker pack";
}

void TestMessageTaps::rowTapsOpen()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, part);
    QFETCH(QString, opens);
    TapsThread h;
    const QString text = QStringLiteral("ping @Sam and kestrano://chats/c9");
    const QString id = h.conv->addMessage(h.group, "u2", text, extra).value("id").toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    const qsizetype chatReads = h.server.requests("GET", "/api/v1/chats/c9").size();
    if (part == "sender")
        h.click(id, [](const BubbleLayout &l) { return l.senderRect; });
    else if (part == "forwarded")
        h.click(id, [](const BubbleLayout &l) { return l.forwardedRect; });
    else if (part == "media")
        h.click(id, [](const BubbleLayout &l) { return l.mediaRect; });
    else
        h.clickText(id, part.toInt());
    const QString kind = opens.section(':', 0, 0);
    const QString value = opens.section(':', 1);
    if (kind == "profile") {
        QCOMPARE(h.profileShown(), std::optional<QString>(value));
    } else if (kind == "chat") {
        QVERIFY(h.chatShown(value));
        // A chat already in the list opens without asking the server.
        QCOMPARE(h.server.requests("GET", "/api/v1/chats/c9").size(), chatReads);
    } else if (kind == "snack") {
        QTRY_COMPARE(h.snackText(), value);
        QVERIFY(visible<UserProfileScreen>().isEmpty());
        QCOMPARE(visible<ChatThreadScreen>().size(), 1);
    } else {
        QTRY_VERIFY(!visible<PlaceholderScreen>().isEmpty());
        QCOMPARE(visible<PlaceholderScreen>().first()->title(), value);
    }
}

void TestMessageTaps::commentsOpenAndReloadTheThreadOnClose()
{
    TapsThread h;
    h.conv->setChatType(h.group, "channel");
    const QString id =
        h.conv->addMessage(h.group, "u2", QStringLiteral("Trail report 🥾"), {{"comment_count", 3}})
            .value("id")
            .toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.group));
    const QString messages = "/api/v1/chats/" + h.group + "/messages";
    const qsizetype reads = h.server.requests("GET", messages).size();
    h.click(id, [](const BubbleLayout &l) { return l.commentsRect; });
    QTRY_VERIFY(!visible<PlaceholderScreen>().isEmpty());
    PlaceholderScreen *comments = visible<PlaceholderScreen>().first();
    QCOMPARE(comments->title(), QStringLiteral("Comments"));
    QCOMPARE(h.server.requests("GET", messages).size(), reads);
    // Back from the comments, the newest page is read again for the counts.
    QVERIFY(PopupRouting::closeScreen(comments));
    QTRY_VERIFY(h.server.requests("GET", messages).size() > reads);
}

void TestMessageTaps::callAgainAsksWithTheEarlierKindLast_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("dark");
    QTest::newRow("after a missed voice call") << "audio" << QStringList{"Cancel", "Video", "Voice"} << false;
    QTest::newRow("after a video call") << "video" << QStringList{"Cancel", "Voice", "Video"} << true;
}

void TestMessageTaps::callAgainAsksWithTheEarlierKindLast()
{
    QFETCH(QString, earlier);
    QFETCH(QStringList, buttons);
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    TapsThread h;
    const QString id =
        h.conv
            ->addMessage(
                h.samChat, "u3", {},
                {{"type", "call"},
                 {"call", QJsonObject{{"call_id", "k1"}, {"call_type", earlier}, {"outcome", "missed"}}}})
            .value("id")
            .toString();
    QVERIFY(h.start(900, 800));
    QVERIFY(h.open(h.samChat));
    h.click(id, [](const BubbleLayout &l) { return l.mediaRect; });
    QDialog *dialog = h.waitForDialog("call-again");
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Call Sam Okafor again?"));
    QStringList shown;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        shown.append(button->text());
    QCOMPARE(shown, buttons);
    QVERIFY(saveScreenShot(dialog, QStringLiteral("call-again-") + (dark ? "dark" : "light")));
    // The earlier kind is the last button; choosing it places that call.
    dialog->findChild<QPushButton *>("call-again-" + earlier)->click();
    QTRY_COMPARE(h.server.requests("POST", "/api/v1/calls").size(), 1);
    QCOMPARE(h.server.requests("POST", "/api/v1/calls").first().jsonObject().value("type").toString(),
             earlier);
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestMessageTaps)
#include "tst_message_taps.moc"
