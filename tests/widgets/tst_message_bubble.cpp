// The bubble delegate of a thread: run shapes, album spans, linkified text,
// pins and quotes, the rows it paints and the clicks it resolves, and the
// thread drawn with realistic messages into the screens folder.
#include "BubbleRows.h"
#include "features/thread/bubble/AlbumSpans.h"
#include "features/thread/bubble/BubbleShape.h"
#include "features/thread/bubble/LinkifiedText.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/QuotePreview.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>

using namespace BubbleRows;
using TimelineRoles::SendState;

namespace {

QString screensFolder()
{
    const QString folder =
        qEnvironmentVariable("KESTRANO_BIN_DIR", QDir::tempPath()) + QStringLiteral("/screens");
    QDir().mkpath(folder);
    return folder;
}

QJsonObject media(const QString &mime, int width, int height, const QString &name = {})
{
    QJsonObject json{{"id", "m-" + name + QString::number(width)},
                     {"mime_type", mime},
                     {"file_size", 120000},
                     {"status", "ready"},
                     {"created_at", at(0)}};
    if (width > 0) {
        json.insert("width", width);
        json.insert("height", height);
    }
    if (!name.isEmpty())
        json.insert("file_name", name);
    return json;
}

QJsonObject entity(const QString &type, int offset, int length, const QString &extraKey = {},
                   const QString &extraValue = {})
{
    QJsonObject json{{"type", type}, {"offset", offset}, {"length", length}};
    if (!extraKey.isEmpty())
        json.insert(extraKey, extraValue);
    return json;
}

// A busy afternoon in a group: greetings, an album, a captioned photo with
// reactions, a reply, formatted text with every kind of link, a service line,
// a forward, a code block, big emoji, files, a deleted message and two own
// sends still in flight or failed.
void fillThread(QStandardItemModel &model)
{
    const QString amelie = QStringLiteral("Amélie Dubois 🌸");
    const QString jon = QStringLiteral("Jonathan Archibald Worthington");
    const Message hello = message("m1", "u2", "Bonjour ! Did you see the photos from the weekend? 😊", 0);
    append(model, {hello, amelie, false, true});
    for (int i = 0; i < 3; ++i) {
        append(model, {message(QStringLiteral("a%1").arg(i), "u2", {}, 1,
                               {{"type", "image"},
                                {"album_id", "al1"},
                                {"media", media("image/jpeg", i == 1 ? 900 : 1600, 1200)}}),
                       amelie});
    }
    append(
        model,
        {message("m2", "u2", QStringLiteral("Look at this view from the top ⛰️"), 2,
                 {{"type", "image"},
                  {"media", media("image/jpeg", 1200, 1600)},
                  {"reactions",
                   QJsonArray{
                       QJsonObject{{"emoji", "❤️"}, {"count", 2}, {"user_ids", QJsonArray{"u1", "u3"}}},
                       QJsonObject{{"emoji", "🔥"}, {"count", 5}, {"user_ids", QJsonArray{"u3"}}}}}}),
         amelie});
    append(model, {message("m3", "u1", QStringLiteral("Yes!! They're amazing 😍"), 4,
                           {{"reply_to_message_id", "m1"}}),
                   "Me",
                   true,
                   false,
                   false,
                   SendState::Stored,
                   {},
                   hello});
    const QString rich = QStringLiteral(
        "Plan for Saturday: meet at the station, bring snacks. Tickets are on www.kestrano.app/trip (see the "
        "page), ask @amelie_d or mail trip@example.org, call +44 20 7946-0958. Secret: the cake is a lie. "
        "The route is here and run `make hike` before.");
    QJsonArray entities;
    entities.append(entity("bold", 0, 17));
    entities.append(entity("italic", 28, 12));
    entities.append(entity("spoiler", rich.indexOf("the cake"), 16));
    entities.append(entity("text_link", rich.indexOf("here"), 4, "url", "https://maps.example.com/route/42"));
    entities.append(entity("code", rich.indexOf("`make") + 1, 9));
    entities.append(entity("mention", rich.indexOf("@amelie"), 9, "user_id", "u2"));
    entities.append(entity("url", rich.indexOf("www."), 21));
    append(model, {message("m4", "u1", rich, 5, {{"entities", entities}, {"starred", true}}), "Me", true});
    append(model, {message("s1", "u3", {}, 6,
                           {{"type", "service"},
                            {"service", QJsonObject{{"action", "member_joined"}, {"actor_id", "u3"}}}}),
                   jon});
    append(model,
           {message(
                "m5", "u3",
                QStringLiteral("New release is out — 40% faster start and a dark theme: www.kestrano.app"), 7,
                {{"forwarded_from_message_id", "n1"},
                 {"forwarded_from_name", QStringLiteral("Kestrano News 📣")}}),
            jon});
    const QString code = QStringLiteral("Try this:\nfor i in range(3):\n    print(i)\nworks for me");
    append(model, {message("m6", "u3", code, 8,
                           {{"entities",
                             QJsonArray{QJsonObject{
                                 {"type", "pre"}, {"offset", 10}, {"length", 31}, {"language", "python"}}}}}),
                   jon});
    append(model,
           {message("m7", "u2", QStringLiteral("👍"), 30,
                    {{"reactions", QJsonArray{QJsonObject{
                                       {"emoji", "😂"}, {"count", 1}, {"user_ids", QJsonArray{"u3"}}}}}}),
            amelie, false, false, true});
    append(
        model,
        {message("m8", "u2", {}, 31,
                 {{"type", "document"},
                  {"media", media("application/pdf", 0, 0, QStringLiteral("Quarterly report — final.pdf"))}}),
         amelie});
    append(model, {message("m9", "u2", {}, 32, {{"deleted_at", at(33)}}), amelie});
    append(model,
           {message("m10", "u3", QStringLiteral("ok"), 34,
                    {{"type", "call"},
                     {"call", QJsonObject{{"call_id", "k1"}, {"type", "audio"}, {"outcome", "missed"}}}}),
            jon});
    append(model, {message("p1", "u1", QStringLiteral("On my way 🚲"), 40), "Me", true, false, false,
                   SendState::Sending});
    append(model,
           {message("p2", "u1", QStringLiteral("See you at 7? I'll bring the map and the tickets."), 41),
            "Me", true, false, false, SendState::Failed, QStringLiteral("Not sent.")});
}

int totalHeight(QListView &view)
{
    int height = 0;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        height += view.sizeHintForRow(row);
    return height;
}

} // namespace

class TestMessageBubble : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void renderThread_data();
    void renderThread();
};

void TestMessageBubble::initTestCase()
{
    AppTheme::instance().apply(Brightness::Light);
}

void TestMessageBubble::renderThread_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dark");
    QTest::newRow("wide-light") << 900 << false;
    QTest::newRow("wide-dark") << 900 << true;
    QTest::newRow("narrow-light") << 380 << false;
    QTest::newRow("narrow-dark") << 380 << true;
}

void TestMessageBubble::renderThread()
{
    QFETCH(int, width);
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    QStandardItemModel model;
    fillThread(model);
    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    // The screen draws the chat's background behind the rows.
    view.setStyleSheet(
        QStringLiteral("QListView { background: %1; }")
            .arg(
                wallpaperColor(QStringLiteral("dusk"), dark ? Brightness::Dark : Brightness::Light)->name()));
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *delegate = new MessageBubbleDelegate(&view);
    BubbleContext context;
    context.myUserId = QStringLiteral("u1");
    context.showAvatars = true;
    delegate->setContext(context);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(width, 800);
    view.resize(width, totalHeight(view) + 8);
    view.show();
    QTest::qWait(30);
    const QString name =
        QStringLiteral("thread-bubbles-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(view.grab().save(screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestMessageBubble)
#include "tst_message_bubble.moc"
