// The real program as a screen reader meets it: `kestrano` runs on its own X
// display with the accessibility bus of the test's private session, signs
// in against the fake server, and is then driven only through the
// accessibility tree (AT-SPI's client library): a discovery row's "Join"
// opens the join sheet, a drive request's "Approve" reaches the server,
// the thread's "Load older messages" asks for the older page again after
// one failed, the composer panel's "Stickers" tab asks for the sticker lists
// and a tile pressed by its name sends its sticker, and a story's caption is
// read from the viewer; a secret-chat request from another device, engine and
// all, is found under its "Requests" heading and accepted; and under the
// passcode lock the chat list reads out nothing.
#include "FakeChannels.h"
#include "FakeConversation.h"
#include "FakeDrive.h"
#include "FakeSecret.h"
#include "FakeServer.h"
#include "FakeStories.h"
#include "PrivateDisplay.h"
#include "TestUtil.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "e2e/SecretHarness.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include <cstdio>
#include <functional>

// The client library's headers name a struct field `signals`.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;

namespace {

constexpr int kLimit = 120000;

// Keystrokes into the focused window of the display (the sign-in only).
bool keys(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    tool.setProcessEnvironment(environment);
    tool.start(u"xdotool"_s, arguments);
    return tool.waitForFinished(60000) && tool.exitCode() == 0;
}

// A held reference to a node of the tree.
class Node {
public:
    Node() = default;
    explicit Node(AtspiAccessible *adopted) : m_node(adopted) {}
    Node(const Node &other)
        : m_node(other.m_node ? static_cast<AtspiAccessible *>(g_object_ref(other.m_node)) : nullptr)
    {
    }
    Node &operator=(Node other)
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Node()
    {
        if (m_node)
            g_object_unref(m_node);
    }
    explicit operator bool() const { return m_node != nullptr; }
    AtspiAccessible *get() const { return m_node; }

    QString name() const { return text(atspi_accessible_get_name); }
    QString description() const { return text(atspi_accessible_get_description); }
    AtspiRole role() const
    {
        GError *error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(m_node, &error);
        g_clear_error(&error);
        return role;
    }
    int childCount() const
    {
        GError *error = nullptr;
        const int count = atspi_accessible_get_child_count(m_node, &error);
        g_clear_error(&error);
        return std::max(count, 0);
    }
    Node child(int i) const
    {
        GError *error = nullptr;
        Node found(atspi_accessible_get_child_at_index(m_node, i, &error));
        g_clear_error(&error);
        return found;
    }
    bool has(AtspiStateType state) const
    {
        AtspiStateSet *set = atspi_accessible_get_state_set(m_node);
        const bool yes = set && atspi_state_set_contains(set, state);
        if (set)
            g_object_unref(set);
        return yes;
    }
    QStringList actions() const
    {
        QStringList names;
        AtspiAction *action = atspi_accessible_get_action_iface(m_node);
        if (!action)
            return names;
        GError *error = nullptr;
        const int count = atspi_action_get_n_actions(action, &error);
        g_clear_error(&error);
        for (int i = 0; i < count; ++i) {
            gchar *name = atspi_action_get_action_name(action, i, &error);
            g_clear_error(&error);
            names.append(QString::fromUtf8(name));
            g_free(name);
        }
        g_object_unref(action);
        return names;
    }
    bool act(const QString &name) const
    {
        const int index = actions().indexOf(name);
        AtspiAction *action = atspi_accessible_get_action_iface(m_node);
        if (index < 0 || !action)
            return false;
        GError *error = nullptr;
        const bool done = atspi_action_do_action(action, index, &error);
        g_clear_error(&error);
        g_object_unref(action);
        return done;
    }

private:
    QString text(gchar *(*read)(AtspiAccessible *, GError **)) const
    {
        GError *error = nullptr;
        gchar *value = read(m_node, &error);
        g_clear_error(&error);
        const QString result = QString::fromUtf8(value);
        g_free(value);
        return result;
    }

    AtspiAccessible *m_node = nullptr;
};

using Match = std::function<bool(const Node &)>;

// The first shown node under `root` (depth first) that matches; hidden
// branches (pages behind others, closed popups) are not walked.
Node findIn(const Node &root, const Match &match, int depth = 0)
{
    if (!root || depth > 40)
        return {};
    if (depth > 0 && !root.has(ATSPI_STATE_VISIBLE))
        return {};
    if (depth > 0 && match(root))
        return root;
    for (int i = 0, n = root.childCount(); i < n; ++i)
        if (Node found = findIn(root.child(i), match, depth + 1))
            return found;
    return {};
}

// The last shown match in the same order: of two screens, the one on top
// (a popup is drawn over the page it was opened from).
Node findLast(const Node &root, const Match &match, int depth = 0)
{
    if (!root || depth > 40)
        return {};
    if (depth > 0 && !root.has(ATSPI_STATE_VISIBLE))
        return {};
    for (int i = root.childCount() - 1; i >= 0; --i)
        if (Node found = findLast(root.child(i), match, depth + 1))
            return found;
    return depth > 0 && match(root) ? root : Node();
}

Match named(AtspiRole role, const QString &start)
{
    return [=](const Node &node) { return node.role() == role && node.name().startsWith(start); };
}

Match withAction(const QString &action, const QString &nameStart)
{
    return [=](const Node &node) {
        return node.name().startsWith(nameStart) && node.actions().contains(action);
    };
}

// What the tree holds, for a failure's message.
void dump(const Node &node, QString &out, int depth = 0)
{
    if (!node || depth > 40 || (depth > 0 && !node.has(ATSPI_STATE_VISIBLE)))
        return;
    gchar *role = atspi_accessible_get_role_name(node.get(), nullptr);
    out += QString(depth * 2, u' ') + QString::fromUtf8(role) + u" \""_s + node.name() + u"\" "_s +
           node.actions().join(u'|') + u'\n';
    g_free(role);
    for (int i = 0, n = node.childCount(); i < n; ++i)
        dump(node.child(i), out, depth + 1);
}

// The program's application node, found by its process.
Node applicationOf(qint64 pid)
{
    Node desktop(atspi_get_desktop(0));
    for (int i = 0, n = desktop.childCount(); i < n; ++i) {
        Node app = desktop.child(i);
        GError *error = nullptr;
        const guint owner = atspi_accessible_get_process_id(app.get(), &error);
        g_clear_error(&error);
        if (app && owner == pid) {
            // Every answer fresh from the program, none from a cache.
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            return app;
        }
    }
    return {};
}

QJsonObject discoverJson(const QString &id, const QString &name, qint64 count)
{
    return {{"id", id},
            {"name", name},
            {"description", "Trails, maps and weekend walks 🥾"},
            {"avatar_url", QJsonValue::Null},
            {"subscriber_count", count},
            {"is_member", false},
            {"created_at", "2026-01-02T10:00:00Z"}};
}

QJsonObject accessRequest(const QString &link)
{
    return {{"id", "r1"},
            {"link_id", link},
            {"item_name", "Trail map.png"},
            {"user", QJsonObject{{"id", "u-drew"}, {"display_name", "Drew Park"}}},
            {"status", "pending"},
            {"created_at", "2026-05-26T10:00:00Z"}};
}

// Ann (whom the program signs in as) and Bob, and their direct chat.
QString annAndBob(FakeServer &server, FakeConversation &conv)
{
    server.route("GET", u"/api/v1/app/config"_s, FakeResponse::data(QJsonObject{}));
    conv.addUser({u"u-ann"_s, u"Ann Lindqvist"_s, u"+15550100"_s, u"ann"_s});
    conv.addUser({u"u-bob"_s, u"Bob Okafor"_s, u"+15550101"_s, u"bob"_s});
    return conv.addDirectChat(u"u-ann"_s, u"u-bob"_s);
}

// A PNG picture's media record at that address.
QJsonObject picture(const QString &url)
{
    return {{"id", "m-" + url.section(u'/', -1)},
            {"mime_type", "image/png"},
            {"file_size", 2048},
            {"status", "ready"},
            {"url", url},
            {"width", 96},
            {"height", 96},
            {"created_at", "2026-12-01T10:00:00Z"}};
}

// A pack of three stickers whose pictures the server has.
QJsonObject trailPack(const QString &origin)
{
    QJsonArray stickers;
    const QStringList emoji = {u"🦊"_s, u"🦉"_s, u"🌲"_s};
    for (int i = 0; i < emoji.size(); ++i) {
        const QString id = u"trail-%1"_s.arg(i);
        stickers.append(QJsonObject{{"id", id},
                                    {"pack_id", "trail"},
                                    {"emoji", emoji.at(i)},
                                    {"media", picture(origin + "/pics/" + id + ".png")}});
    }
    return {{"id", "trail"},
            {"title", "Trail friends"},
            {"short_name", "trail_friends"},
            {"is_mine", false},
            {"installed", true},
            {"count", stickers.size()},
            {"stickers", stickers},
            {"link", "https://web.example/stickerpack/trail"}};
}

QByteArray tilePicture()
{
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(QColor(0xe0, 0x8a, 0x3c));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The real program on an X display of its own, with what it logged.
struct Program {
    QTemporaryDir home;
    PrivateDisplay display;
    QProcess process;
    QByteArray log;

    // Keystrokes into its focused window.
    bool type(const QStringList &arguments) { return keys(display.name(), arguments); }
    ~Program()
    {
        process.disconnect();
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class TestAccessibleTree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyStepThroughTheTree();
    void secretRequestAcceptedThroughTheTree();
    void nothingIsReadUnderTheLock();

private:
    // Starts the program against the server and signs in by the keyboard as
    // +1 555 0100; then m_app is the program's application node.
    void signIn(Program &running, FakeServer &server);
    // Starts the program (again) on its display with its folders, gives its
    // window the keyboard and finds its application node.
    void launch(Program &running, FakeServer &server);
    // Waits for a node under the program's application node.
    Node waitFor(const Match &match, const char *what);
    bool press(const Match &match, const QString &action, const char *what);
    // Opens an entry of the chat list's menu.
    void openFromMenu(const QString &entry);

    Node m_app;
};

void TestAccessibleTree::initTestCase()
{
    // The client library waits long for a slow (sanitized, loaded) program.
    atspi_set_timeout(60000, 60000);
    QVERIFY(atspi_init() >= 0);
    // The program's toolkit joins the accessibility bus only when it is
    // there already; asking for it starts it.
    QVERIFY2(atspi_get_a11y_bus(), "no accessibility bus (at-spi2-core, scripts/setup)");
}

void TestAccessibleTree::cleanupTestCase()
{
    m_app = Node();
    atspi_exit();
}

Node TestAccessibleTree::waitFor(const Match &match, const char *what)
{
    Node found;
    const bool seen = QTest::qWaitFor([&] { return bool(found = findIn(m_app, match)); }, kLimit);
    if (!seen) {
        QString tree;
        dump(m_app, tree);
        qWarning("%s not in the tree:\n%s", what, qPrintable(tree));
    }
    return found;
}

void TestAccessibleTree::openFromMenu(const QString &entry)
{
    QVERIFY(press(named(ATSPI_ROLE_PUSH_BUTTON, u"Menu"_s), u"Press"_s, "the menu button"));
    QVERIFY(press(named(ATSPI_ROLE_PUSH_BUTTON, entry), u"Press"_s, qPrintable(entry)));
}

bool TestAccessibleTree::press(const Match &match, const QString &action, const char *what)
{
    const Node node = waitFor(match, what);
    return node && node.act(action);
}

void TestAccessibleTree::everyStepThroughTheTree()
{
    // The account, a chat long enough to page,
    // a public channel, a drive request, a story with a caption.
    FakeServer server;
    QVERIFY(server.listen());
    FakeConversation conv(server);
    const QString chat = annAndBob(server, conv);
    for (int i = 1; i <= 120; ++i)
        conv.addMessage(chat, i % 2 ? u"u-bob"_s : u"u-ann"_s, u"Trail note %1 🌲"_s.arg(i));
    FakeChannels channels(server, conv);
    channels.discover = {discoverJson(u"c-hikes"_s, u"Weekend Hikes of the Northern Ridge"_s, 1204)};
    FakeDrive drive(server, conv);
    const QString file = drive.addFile(u"u-ann"_s, u"Trail map.png"_s, u"image/png"_s, 48213);
    const QString link = drive.addLink(u"u-ann"_s, file, u"approved"_s);
    drive.addAccessRequest(u"u-ann"_s, accessRequest(link));
    server.route("GET", u"/api/v1/stickers"_s,
                 FakeResponse::data(QJsonObject{{"packs", QJsonArray{trailPack(server.origin())}},
                                                {"favorites", QJsonArray{}}}));
    server.route("GET", u"/pics/*"_s, FakeResponse::raw(200, tilePicture(), "image/png"));
    FakeStories stories(server);
    stories.me = u"u-ann"_s;
    // The story's picture is held on its way: a still story stays up 5 s
    // from when its picture is in, and then the viewer closes by itself,
    // sooner than a loaded machine may walk the tree to it.
    QList<int> heldPictures;
    server.route("GET", u"/story-pics/*"_s, [&](const FakeRequest &r) {
        heldPictures.append(r.id);
        return FakeResponse::later();
    });
    stories.add(FakeStories::story(u"s1"_s, u"u-bob"_s, u"image"_s,
                                   {{"author", FakeStories::author(u"u-bob"_s, u"Bob Okafor"_s)},
                                    {"body", "Sunset over the ridge 🌄"},
                                    {"media", picture(server.origin() + u"/story-pics/s1.png"_s)}}));

    Program running;
    signIn(running, server);
    if (QTest::currentTestFailed())
        return;
    const auto type = [&](const QStringList &arguments) { QVERIFY(running.type(arguments)); };
    // Closes the screen on top by its "Back" or "Close".
    const auto leave = [&](const Match &mark, const char *what) {
        const Match closer = [](const Node &node) {
            return (node.name() == u"Back"_s || node.name() == u"Close"_s) &&
                   node.actions().contains(u"Press"_s);
        };
        Node button;
        QVERIFY(QTest::qWaitFor([&] { return bool(button = findLast(m_app, closer)); }, kLimit));
        QVERIFY(button.act(u"Press"_s));
        QVERIFY2(QTest::qWaitFor([&] { return !findIn(m_app, mark); }, kLimit), what);
    };

    // Discovery: the row's painted "Join" opens the join sheet.
    openFromMenu(u"Discover Channels"_s);
    QVERIFY(press(withAction(u"Join"_s, u"Weekend Hikes of the Northern Ridge"_s), u"Join"_s,
                  "the channel row's Join"));
    QVERIFY(waitFor(named(ATSPI_ROLE_PUSH_BUTTON, u"Join channel"_s), "the join sheet"));
    // The sheet has no button to close it: Escape does (in the sheet, which
    // has the keyboard).
    type({u"key"_s, u"Escape"_s});
    QVERIFY(QTest::qWaitFor([&] { return !findIn(m_app, named(ATSPI_ROLE_PUSH_BUTTON, u"Join channel"_s)); },
                            kLimit));
    leave(named(ATSPI_ROLE_LIST, u"Public channels"_s), "discovery");

    // The drive's Requests: "Approve" of a person's request reaches the server.
    openFromMenu(u"Cloud Storage"_s);
    if (!QTest::qWaitFor([&] { return bool(findIn(m_app, named(ATSPI_ROLE_LIST, u"Requests"_s))); }, 20000))
        QVERIFY(press(withAction(u"Press"_s, u"Requests"_s), u"Press"_s, "the Requests section"));
    QVERIFY(press(withAction(u"Approve"_s, u"Drew Park"_s), u"Approve"_s, "the request's Approve"));
    QVERIFY(server.waitForRequests("POST", u"/api/v1/drive/access-requests/r1/approve"_s, 1, kLimit));
    leave(named(ATSPI_ROLE_LIST, u"Requests"_s), "the drive");

    // The thread.
    QVERIFY(press(withAction(u"Press"_s, u"Bob Okafor"_s), u"Press"_s, "the chat's row"));
    const Node messages = waitFor(named(ATSPI_ROLE_LIST, u"Messages"_s), "the thread");
    QVERIFY(messages);
    QTRY_COMPARE_WITH_TIMEOUT(messages.childCount(), 50, kLimit);

    // "Load older messages" on the first row, far above the view: an older
    // page that fails leaves it there, and the next press asks again and
    // shows the page.
    const QString older = u"/api/v1/chats/"_s + chat + u"/messages"_s;
    const auto olderAsks = [&] { return server.requests("GET", older).size(); };
    const auto loadOlder = [&] { return messages.child(0).act(u"Load older messages"_s); };
    QVERIFY2(messages.child(0).actions().contains(u"Load older messages"_s),
             qPrintable(messages.child(0).name() + u" / "_s + messages.child(0).actions().join(u'|') +
                        u" / "_s + QString::number(messages.childCount())));
    server.failNextOn("GET", u"/api/v1/chats/{id}/messages"_s,
                      FakeFault::rawBytes("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                          "Connection: close\r\n\r\n"));
    const qsizetype asked = olderAsks();
    QVERIFY(loadOlder());
    QTRY_COMPARE_WITH_TIMEOUT(olderAsks(), asked + 1, kLimit);
    // The program has taken the failure in once it says so; the row then
    // offers the button again, and one press asks once.
    QTRY_VERIFY_WITH_TIMEOUT(running.log.contains("thread: older page failed"), kLimit);
    QCOMPARE(messages.childCount(), 50);
    QTRY_VERIFY_WITH_TIMEOUT(messages.child(0).actions().contains(u"Load older messages"_s), kLimit);
    QVERIFY(loadOlder());
    QTRY_COMPARE_WITH_TIMEOUT(messages.childCount(), 100, kLimit);
    QCOMPARE(olderAsks(), asked + 2);

    // The composer panel: its "Stickers" tab, toggled by the tool, opens the
    // stickers page, which asks for the sticker lists.
    const auto stickerAsks = [&] { return server.requests("GET", u"/api/v1/stickers"_s).size(); };
    const qsizetype stickersBefore = stickerAsks();
    QVERIFY(press(named(ATSPI_ROLE_PUSH_BUTTON, u"Emoji and GIFs"_s), u"Press"_s, "the panel button"));
    QVERIFY(press(named(ATSPI_ROLE_PAGE_TAB, u"Stickers"_s), u"Toggle"_s, "the Stickers tab"));
    QTRY_VERIFY_WITH_TIMEOUT(stickerAsks() > stickersBefore, kLimit);
    QTRY_VERIFY_WITH_TIMEOUT(
        findIn(m_app, named(ATSPI_ROLE_PAGE_TAB, u"Stickers"_s)).has(ATSPI_STATE_CHECKED), kLimit);
    // A tile is a button named by its emoji, and pressing it sends it.
    const QString sent = u"/api/v1/chats/{id}/messages"_s;
    QVERIFY(press(named(ATSPI_ROLE_PUSH_BUTTON, u"🦉 sticker"_s), u"Press"_s, "the owl's tile"));
    QVERIFY(server.waitForRequests("POST", sent, 1, kLimit));
    const QJsonObject posted = server.requests("POST", sent).constLast().jsonObject();
    QCOMPARE(posted.value("type").toString(), u"sticker"_s);
    QCOMPARE(posted.value("sticker_id").toString(), u"trail-1"_s);

    // A story's caption is read from the viewer.
    openFromMenu(u"Stories"_s);
    const Node updates = waitFor(named(ATSPI_ROLE_LIST, u"Updates"_s), "the updates list");
    QVERIFY(updates);
    Node story;
    QVERIFY(QTest::qWaitFor(
        [&] { return bool(story = findIn(updates, withAction(u"Press"_s, u"Bob Okafor"_s))); }, kLimit));
    QVERIFY(story.act(u"Press"_s));
    const Match viewerNode = [](const Node &node) { return node.name() == u"Updates viewer"_s; };
    const Node viewer = waitFor(viewerNode, "the story viewer");
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.description().contains(u"Sunset over the ridge 🌄"_s), kLimit);
    QVERIFY(viewer.description().startsWith(u"Bob Okafor"_s));
    // The picture was asked for (the story waits on it, whenever it left).
    QTRY_VERIFY_WITH_TIMEOUT(!heldPictures.isEmpty(), kLimit);
    for (const int held : std::as_const(heldPictures))
        server.answerPending(held, FakeResponse::raw(200, tilePicture(), "image/png"));
}

void TestAccessibleTree::signIn(Program &running, FakeServer &server)
{
    QVERIFY2(!QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty(), "Xvfb is missing (scripts/setup)");
    QVERIFY(running.display.start());
    // Each run starts with no stored account of an earlier one: the
    // keyring of the session is shared, its folders are its own.
    runSync(SecureStore::wipe());
    QVERIFY(running.home.isValid());
    QProcess &app = running.process;
    connect(&app, &QProcess::readyReadStandardError, &app, [&] {
        const QByteArray more = app.readAllStandardError();
        running.log += more;
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
    });
    launch(running, server);
    if (QTest::currentTestFailed())
        return;

    // Signing in is the keyboard's road (as the program's own end-to-end
    // test takes it); everything after goes through the tree. Each key goes
    // once the tree shows the step it is meant for.
    QTRY_VERIFY_WITH_TIMEOUT(running.log.contains("auth: session checked: signed out"), kLimit);
    const auto type = [&](const QStringList &arguments) { QVERIFY(running.type(arguments)); };
    const auto field = [](const QString &name, bool focused) -> Match {
        return [=](const Node &node) {
            return node.name() == name && node.has(ATSPI_STATE_EDITABLE) &&
                   (!focused || node.has(ATSPI_STATE_FOCUSED));
        };
    };
    type({u"key"_s, u"--delay"_s, u"40"_s, u"Tab"_s, u"space"_s});
    QVERIFY(server.waitForRequests("POST", u"/api/v1/auth/qr/start"_s, 1, kLimit));
    type({u"key"_s, u"--delay"_s, u"40"_s, u"Tab"_s, u"Tab"_s, u"space"_s});
    QVERIFY(waitFor(field(u"Phone number"_s, false), "the phone step"));
    type({u"key"_s, u"--delay"_s, u"40"_s, u"shift+Tab"_s});
    QVERIFY(waitFor(field(u"Country code"_s, true), "the country code field with the keyboard"));
    type({u"key"_s, u"--delay"_s, u"40"_s, u"ctrl+a"_s});
    type({u"type"_s, u"--delay"_s, u"40"_s, u"1"_s});
    type({u"key"_s, u"--delay"_s, u"40"_s, u"Tab"_s});
    QVERIFY(waitFor(field(u"Phone number"_s, true), "the phone field with the keyboard"));
    type({u"type"_s, u"--delay"_s, u"40"_s, u"5550100"_s});
    type({u"key"_s, u"--delay"_s, u"40"_s, u"Return"_s});
    QVERIFY(server.waitForRequests("POST", u"/api/v1/auth/otp/request"_s, 1, kLimit));
    // The code goes in once its step is up: the request reaching the server
    // is not yet the answer reaching the app.
    QTRY_VERIFY_WITH_TIMEOUT(running.log.contains("auth: code step shown"), kLimit);
    type({u"type"_s, u"--delay"_s, u"40"_s, u"123456"_s});
    type({u"key"_s, u"--delay"_s, u"40"_s, u"Return"_s});
    QVERIFY(server.waitForRequests("POST", u"/api/v1/auth/otp/verify"_s, 1, kLimit));
    QTRY_VERIFY_WITH_TIMEOUT(running.log.contains("store: caught up with the server"), kLimit);
}

void TestAccessibleTree::launch(Program &running, FakeServer &server)
{
    const QString program = qEnvironmentVariable("KESTRANO_BIN_DIR") + u"/kestrano"_s;
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    const QString display = running.display.name();
    QProcess &app = running.process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &kind : {u"DATA"_s, u"CONFIG"_s, u"CACHE"_s, u"STATE"_s})
        environment.insert(u"XDG_"_s + kind + u"_HOME"_s, running.home.filePath(kind.toLower()));
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    environment.insert(u"QT_ACCESSIBILITY"_s, u"1"_s);
    environment.insert(u"KESTRANO_API_ORIGIN"_s, server.origin());
    environment.insert(u"KESTRANO_WEB_ORIGIN"_s, server.origin());
    app.setProcessEnvironment(environment);
    app.start(program, {});
    QVERIFY(app.waitForStarted(10000));

    QString window;
    {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        search.setProcessEnvironment(env);
        search.start(u"xdotool"_s,
                     {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Kestrano$"_s});
        QVERIFY(search.waitForFinished(kLimit));
        window = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    }
    QVERIFY(!window.isEmpty());
    QVERIFY(keys(display, {u"windowfocus"_s, u"--sync"_s, window}));
    QVERIFY(QTest::qWaitFor([&] { return bool(m_app = applicationOf(app.processId())); }, kLimit));
}

// Another person's device asks the signed-in account for a secret chat: the
// secret chats list it under the "Requests" heading, and the request is
// opened and accepted through the tree.
void TestAccessibleTree::secretRequestAcceptedThroughTheTree()
{
    SecretHarness::initComponent();
    FakeServer server;
    QVERIFY(server.listen());
    FakeConversation conv(server);
    FakeSecret secret(server, conv);
    // A server may leave a pending chat between contacts unflagged: the list
    // still counts it a request, since the account did not start it.
    secret.requestFlag = false;
    // The program's sign-in names a device of its own: it opens its secret
    // chats and puts up its keys.
    secret.giveSignInsDevices();
    SecretSide bob{u"u-bob"_s, u"bob-pc"_s, {}, {}, {}, {}, 0};
    bob.token = secret.addDevice(u"u-bob"_s, u"bob-pc"_s);
    conv.addUser({u"u-ann"_s, u"Ann Lindqvist"_s, u"+15550100"_s, u"ann"_s});
    conv.addUser({u"u-bob"_s, u"Bob Okafor"_s, u"+15550101"_s, u"bob"_s}, bob.token);
    secret.peerNames = {{u"u-ann"_s, u"Ann Lindqvist"_s}, {u"u-bob"_s, u"Bob Okafor"_s}};

    Program running;
    signIn(running, server);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(secret.oneTimeKeyCount(u"u-ann-device-1"_s) > 0, kLimit);
    // This process's device keeps its keys apart from the program's.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    EncryptedStore::setDirectoryFor([path = data.path()] { return path; });
    EncryptedStore::setPlainDirectoryFor([path = data.path() + u"/plain"_s] { return path; });
    const auto forget = qScopeGuard([] {
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
        SecureStore::setBackend(nullptr);
    });
    const auto closeBob = qScopeGuard([&] {
        bob.close();
        bob.ws.reset();
    });
    bob.open(server);
    bob.start();
    const QString id = runSync(bob.engine->openOrCreate(u"u-ann"_s)).id();

    openFromMenu(u"Secret Chats"_s);
    const Node list = waitFor(named(ATSPI_ROLE_LIST, u"Secret chats"_s), "the secret chats");
    QVERIFY(list);
    Node heading;
    QVERIFY(QTest::qWaitFor(
        [&] { return bool(heading = findIn(list, named(ATSPI_ROLE_HEADING, u"Requests"_s))); }, kLimit));
    QCOMPARE(heading.name(), u"Requests"_s);
    QVERIFY(heading.actions().isEmpty());
    // Only a request: no heading of other chats.
    QVERIFY(!findIn(list, named(ATSPI_ROLE_HEADING, u"Chats"_s)));
    Node request;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return bool(request = findIn(list, withAction(u"Press"_s, u"Secret chat with Bob Okafor"_s)));
        },
        kLimit));
    QVERIFY(request.name().contains(u"wants to start a secret chat"_s));
    QVERIFY(request.act(u"Press"_s));
    Node accept;
    QVERIFY(QTest::qWaitFor(
        [&] { return bool(accept = findLast(m_app, withAction(u"Press"_s, u"Accept"_s))); }, kLimit));
    QVERIFY(accept.act(u"Press"_s));
    QTRY_VERIFY_WITH_TIMEOUT(bob.engine->chat(id) && bob.engine->chat(id)->ready(), kLimit);
}

// With a passcode set, the program starts again under its lock: the chat
// list says nothing of the chats beneath it until the passcode is given.
void TestAccessibleTree::nothingIsReadUnderTheLock()
{
    FakeServer server;
    QVERIFY(server.listen());
    FakeConversation conv(server);
    const QString chat = annAndBob(server, conv);
    conv.addMessage(chat, u"u-bob"_s, u"The cabin key is under the third stone 🗝"_s);

    Program running;
    signIn(running, server);
    if (QTest::currentTestFailed())
        return;
    const Match bobsRow = withAction(u"Press"_s, u"Bob Okafor"_s);
    QVERIFY(waitFor(bobsRow, "the chat's row"));

    const auto noPasscode = qScopeGuard([] { runSync(PasscodeStore().clear()); });
    runSync(PasscodeStore().setPasscode(u"2580"_s));
    running.process.terminate();
    QVERIFY(running.process.waitForFinished(kLimit));
    running.log.clear();
    launch(running, server);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitFor(named(ATSPI_ROLE_LABEL, u"Kestrano is locked"_s), "the lock screen"));
    // The chats are there beneath the lock, caught up with the server.
    QTRY_VERIFY_WITH_TIMEOUT(running.log.contains("store: caught up with the server"), kLimit);
    const Node list = waitFor(named(ATSPI_ROLE_LIST, u"Chats"_s), "the chat list");
    QVERIFY(list);
    QCOMPARE(list.childCount(), 0);
    const Match tells = [](const Node &node) {
        return node.name().contains(u"Bob Okafor"_s) || node.name().contains(u"cabin key"_s) ||
               node.description().contains(u"cabin key"_s);
    };
    if (const Node told = findIn(m_app, tells)) {
        QString tree;
        dump(m_app, tree);
        QFAIL(qPrintable(u"read under the lock: "_s + told.name() + u"\n"_s + tree));
    }

    QVERIFY(running.type({u"type"_s, u"--delay"_s, u"40"_s, u"2580"_s}));
    QVERIFY(running.type({u"key"_s, u"Return"_s}));
    QVERIFY(waitFor(bobsRow, "the chat's row after the unlock"));
}

QTEST_MAIN(TestAccessibleTree)
#include "tst_accessible_tree.moc"
