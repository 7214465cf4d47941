// The main road through the real program: `kestrano` runs on its own X
// display against the fake server and is driven by keystrokes alone (as a
// person with a keyboard would): sign in by code, open a chat, write a
// message with a bold word, send it with Enter; the server must get the text
// with its bold entity, and a reply of the other person must show up in the
// open thread. The screen itself is checked for the "sent" tick.
#include "FakeConversation.h"
#include "FakeServer.h"
#include "PrivateDisplay.h"
#include "TestUtil.h"
#include "widgets/avatar/ReceiptTick.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Keystrokes into the focused window of the display, through xdotool.
class Keyboard {
public:
    explicit Keyboard(QString display) : m_display(std::move(display)) {}

    bool run(const QStringList &arguments, QString *out = nullptr) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        tool.setProcessEnvironment(environment);
        tool.start(u"xdotool"_s, arguments);
        // A loaded machine may take a while to map the window.
        if (!tool.waitForFinished(60000))
            return false;
        if (out)
            *out = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        // A refusal says why, so a failed run can be told apart from a late window.
        if (tool.exitCode() != 0)
            qWarning().noquote() << "xdotool" << arguments.join(u' ') << "exited with" << tool.exitCode()
                                 << ":" << QString::fromUtf8(tool.readAllStandardError()).trimmed();
        return tool.exitCode() == 0;
    }
    bool keys(const QStringList &names) const
    {
        QStringList arguments{u"key"_s, u"--delay"_s, u"40"_s};
        arguments += names;
        const bool ok = run(arguments);
        QTest::qWait(150);
        return ok;
    }
    bool type(const QString &text) const
    {
        const bool ok = run({u"type"_s, u"--delay"_s, u"40"_s, text});
        QTest::qWait(150);
        return ok;
    }

private:
    QString m_display;
};

// Finds the delivery mark of an own message on a screen grab: the symbol as
// the bubble paints it (14 pixels, on the outgoing bubble's colour, at any
// quarter-pixel offset) compared pixel by pixel within the own bubbles.
class MarkFinder {
public:
    explicit MarkFinder(const QStringList &symbols, const QColor &ink)
    {
        const QColor background = colors().bubbleOut;
        for (const QString &symbol : symbols)
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) {
                    QImage image(kSize, kSize, QImage::Format_RGB32);
                    image.fill(background);
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    Icons::paint(&painter, QRectF(1 + dx / 4.0, 1 + dy / 4.0, 14, 14), symbol, ink);
                    painter.end();
                    m_templates.append(image);
                }
    }

    bool foundIn(const QImage &screen) const
    {
        // The own bubbles: pixels of exactly the outgoing bubble's colour.
        const QRgb bubble = colors().bubbleOut.rgb() | 0xff000000;
        QRect area;
        for (int y = 0; y < screen.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x)
                if ((line[x] | 0xff000000) == bubble)
                    area |= QRect(x, y, 1, 1);
        }
        if (area.isEmpty())
            return false;
        for (int y = area.top(); y + kSize <= area.bottom() + 1; ++y)
            for (int x = area.left(); x + kSize <= area.right() + 1; ++x)
                for (const QImage &image : m_templates)
                    if (matches(screen, image, x, y))
                        return true;
        return false;
    }

private:
    static constexpr int kSize = 16;
    // Mean difference per channel below 6, no pixel off by more than 48.
    static bool matches(const QImage &screen, const QImage &image, int left, int top)
    {
        int total = 0;
        for (int y = 0; y < kSize; ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(screen.constScanLine(top + y)) + left;
            const auto *b = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < kSize; ++x) {
                const int d = std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                              std::abs(qBlue(a[x]) - qBlue(b[x]));
                if (d > 48 * 3)
                    return false;
                total += d;
            }
        }
        return total < 6 * 3 * kSize * kSize;
    }

    QList<QImage> m_templates;
};

} // namespace

class TestE2eRoad : public QObject {
    Q_OBJECT
private slots:
    void signInOpenChatSendBold();
};

void TestE2eRoad::signInOpenChatSendBold()
{
    const QString program = qEnvironmentVariable("KESTRANO_BIN_DIR") + u"/kestrano"_s;
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QVERIFY2(!QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty(),
             "Xvfb is missing (scripts/setup installs it)");
    QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(), "xdotool is missing (scripts/setup)");

    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", u"/api/v1/app/config"_s, FakeResponse::data(QJsonObject{}));
    FakeConversation conv(server);
    conv.addUser({u"u-ann"_s, u"Ann Lindqvist"_s, u"+15550100"_s, u"ann"_s});
    conv.addUser({u"u-bob"_s, u"Bob Okafor"_s, u"+15550101"_s, u"bob"_s});
    const QString chat = conv.addDirectChat(u"u-ann"_s, u"u-bob"_s);
    conv.addMessage(chat, u"u-bob"_s, u"Are we still on for Saturday?"_s);

    PrivateDisplay display;
    QVERIFY(display.start());
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display.name());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"KESTRANO_API_ORIGIN"_s, server.origin());
    environment.insert(u"KESTRANO_WEB_ORIGIN"_s, server.origin());
    app.setProcessEnvironment(environment);
    // The program's log is read for what its screens do, and passed on.
    QByteArray log;
    connect(&app, &QProcess::readyReadStandardError, &app, [&] {
        const QByteArray more = app.readAllStandardError();
        log += more;
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
    });
    app.start(program, {});
    QVERIFY(app.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
    });
    const Keyboard keyboard(display.name());
    QString window;
    QVERIFY(
        keyboard.run({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Kestrano$"_s}, &window));
    window = window.section(u'\n', 0, 0);
    QVERIFY(keyboard.run({u"windowfocus"_s, u"--sync"_s, window}));

    // Welcome: "Start Messaging"; the sign-in page opens on the QR code, and
    // the link below it leads to the phone number.
    // Limits for what the program must do next are generous: the sanitized
    // program on a loaded machine is slow, and each wait ends as soon as its
    // condition holds.
    constexpr int kLimit = 120000;
    const auto waitFor = [&](const QByteArray &method, const QString &path, int count = 1) {
        return server.waitForRequests(method, path, count, kLimit);
    };
    // The welcome page shows once the session check has read the keyring,
    // which takes its time on a loaded machine; keys that reach the check's
    // page before then would do nothing.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("auth: session checked: signed out"), kLimit);
    QVERIFY(keyboard.keys({u"Tab"_s, u"space"_s}));
    QVERIFY(waitFor("POST", u"/api/v1/auth/qr/start"_s));
    QVERIFY(keyboard.keys({u"Tab"_s, u"Tab"_s, u"space"_s}));
    // The country code field comes before the number.
    QVERIFY(keyboard.keys({u"shift+Tab"_s, u"ctrl+a"_s}));
    QVERIFY(keyboard.type(u"1"_s));
    QVERIFY(keyboard.keys({u"Tab"_s}));
    QVERIFY(keyboard.type(u"5550100"_s));
    QVERIFY(keyboard.keys({u"Return"_s}));
    QVERIFY(waitFor("POST", u"/api/v1/auth/otp/request"_s));
    // The code goes in once its step is up: the request reaching the server
    // is not yet the answer reaching the app.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("auth: code step shown"), kLimit);
    QVERIFY(keyboard.type(u"123456"_s));
    QVERIFY(keyboard.keys({u"Return"_s}));
    QVERIFY(waitFor("POST", u"/api/v1/auth/otp/verify"_s));
    // The list is in place once the store has caught up with the server.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("store: caught up with the server"), kLimit);

    // The first chat of the list opens; the composer has the focus.
    QVERIFY(keyboard.keys({u"ctrl+Down"_s}));
    QVERIFY(waitFor("GET", u"/api/v1/chats/"_s + chat + u"/messages"_s));
    QTest::qWait(1500);
    // Formatting applies to the selection: the word is selected, then bolded
    // from the field's menu, opened by the menu key (the field binds no
    // formatting keys). From its first row, Up wraps to "Select All" and
    // then reaches "Formatting"; Right opens that panel on "Bold".
    QVERIFY(keyboard.type(u"see you there"_s));
    // The menu opens at the pointer, which is put off the window so that it
    // rests on no row.
    QVERIFY(keyboard.run({u"mousemove"_s, u"0"_s, u"0"_s}));
    QVERIFY(keyboard.keys({u"ctrl+shift+Left"_s, u"Menu"_s, u"Up"_s, u"Up"_s, u"Right"_s, u"Return"_s}));
    QVERIFY(keyboard.keys({u"End"_s}));
    QVERIFY(keyboard.type(u"!"_s));
    QVERIFY(keyboard.keys({u"Return"_s}));

    QVERIFY(QTest::qWaitFor([&] { return conv.messages(chat).size() == 2; }, kLimit));
    const QJsonObject sent = conv.messages(chat).last();
    QCOMPARE(sent.value("sender_id").toString(), u"u-ann"_s);
    QCOMPARE(sent.value("body").toString(), u"see you there!"_s);
    QCOMPARE(sent.value("entities").toArray(),
             (QJsonArray{QJsonObject{{"type", "bold"}, {"offset", 8}, {"length", 5}}}));
    // On screen the own bubble carries the tick of a sent message, and no
    // longer the clock of one being sent.
    AppTheme::instance().apply(Brightness::Light);
    const MarkFinder tick({u"check"_s, u"double-check"_s}, ReceiptTick::colorFor(Receipt::Sent, true));
    const MarkFinder clock({u"clock"_s}, colors().bubbleOutMeta);
    const QString screens = qEnvironmentVariable("KESTRANO_BIN_DIR", QDir::tempPath()) + u"/screens"_s;
    QDir().mkpath(screens);
    const bool ticked = QTest::qWaitFor([&] { return tick.foundIn(display.grab()); }, kLimit);
    if (!ticked)
        display.grab().save(screens + u"/e2e-thread-no-tick.png"_s);
    QVERIFY2(ticked, "no sent tick on the own bubble");
    QVERIFY(!clock.foundIn(display.grab()));
    // Bob answers; his message reaches the open thread: it is marked read up
    // to it, which only a shown row does.
    const QJsonObject reply = conv.postAs(u"u-bob"_s, chat, u"Great, see you there."_s);
    const qint64 sequence = reply.value("sequence").toInteger();
    QVERIFY(QTest::qWaitFor([&] { return conv.readMark(chat, u"u-ann"_s) >= sequence; }, kLimit));
    // For a person to look at: the thread with the bold word sent and the answer.
    QTest::qWait(500);
    QVERIFY(display.grab().save(screens + u"/e2e-thread-sent.png"_s));
}

QTEST_MAIN(TestE2eRoad)
#include "tst_e2e_road.moc"
