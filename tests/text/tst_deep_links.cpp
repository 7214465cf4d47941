/*
 * Checks how addresses are parsed into app links, and what openLink does with those and with all
 * other addresses. The parsing tests run table rows through parsed(), which turns the result into
 * a short text or "none". The openLink tests replace hooks of the shared LinkOpener with lambdas
 * that record their calls, run the task to its end with runSync, and then compare its answer and
 * the records. Those lambdas refer to locals of one test, so init() resets the opener before the
 * next test or row.
 */
#include "core/text/DeepLink.h"
#include "core/text/LinkOpener.h"
#include "TestUtil.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace {

// The host of the built-in web origin, as links to it are written.
QString own(const QString &rest)
{
    // The origin is a compile-time string, so the rows follow whatever origin the build uses. The
    // rest has to bring its own leading slash.
    return QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN) + rest;
}

// A refused address becomes "none", so accepted and refused rows can share one column of expected
// text.
QString parsed(const QString &address)
{
    const std::optional<DeepLink> link = parseDeepLink(QUrl(address));
    return link ? describeDeepLink(*link) : QStringLiteral("none");
}

} // namespace

// A slot ending in _data fills the table for the slot with the same name, which QtTest then runs
// once for each row.
class TestDeepLinks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parsesOwnLinks_data();
    void parsesOwnLinks();
    void refusesHostileLinks_data();
    void refusesHostileLinks();
    void safePathSegments_data();
    void safePathSegments();
    void openLinkRoutesAppLinksInside();
    void openLinkHandsOtherLinksToTheSystem_data();
    void openLinkHandsOtherLinksToTheSystem();
    void openLinkRefusesOtherSchemes_data();
    void openLinkRefusesOtherSchemes();
    void openLinkStopsWhenTheGateSaysNoOrTheViewGoes();
};

void TestDeepLinks::init()
{
    // The opener outlives each test, and a hook left behind would hold references to locals that
    // are gone. QtTest calls init() before each row too, so rows can't affect each other.
    LinkOpener::instance().reset();
}

void TestDeepLinks::parsesOwnLinks_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    const QString host = QUrl(QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN)).host();
    QTest::newRow("app name link") << "kestrano://u/alice_1" << "name alice_1";
    // Three characters are too few for a name, while the seven of "alice_1" pass.
    QTest::newRow("app name too short") << "kestrano://u/bob" << "none";
    QTest::newRow("app link without slashes") << "kestrano:join/abc" << "invite abc";
    // QUrl reads "join" as the host here but as the start of the path in the row above. Both
    // spellings have to give the same invite.
    QTest::newRow("app link with host") << "kestrano://join/abc" << "invite abc";
    // The name stands where a host would, and QUrl lower-cases hosts, so its capital is lost. In
    // the next row it is a path and keeps its case.
    QTest::newRow("app host is lower-cased") << "kestrano://Alice_1" << "name alice_1";
    QTest::newRow("app path keeps case") << "kestrano:Alice_1" << "name Alice_1";
    QTest::newRow("mixed-case schemes") << "KeStRaNo://join/x1" << "invite x1";
    QTest::newRow("web name, upper-case host") << "https://" + host.toUpper() + "/Alice_1" << "name Alice_1";
    QTest::newRow("web www host") << "https://www." + host + "/u/alice_1" << "name alice_1";
    QTest::newRow("plain http") << "http://" + host + "/u/alice_1" << "name alice_1";
    QTest::newRow("HTTPS scheme") << "HTTPS://" + host + "/u/alice_1" << "name alice_1";
    // One "a" and 31 times "b" make 32 characters, the longest name accepted. The next row has one
    // more and is refused.
    QTest::newRow("32-character name") << own("/a" + QString(31, u'b')) << "name a" + QString(31, u'b');
    QTest::newRow("33-character name") << own("/a" + QString(32, u'b')) << "none";
    // "settings" would pass as a name by its length and letters, but it is reserved, and changing
    // the case does not get round that.
    QTest::newRow("reserved settings") << own("/settings") << "none";
    QTest::newRow("reserved SETTINGS") << own("/SETTINGS") << "none";
    QTest::newRow("reserved Settings") << own("/Settings") << "none";
    // An empty m counts as no message, which the description shows as "-". The topic after it is
    // still read.
    QTest::newRow("chat, empty m, topic") << own("/chats/c1?m=&topic=t1") << "chat c1 m=- topic=t1";
    QTest::newRow("chat with message") << own("/chats/c1?m=42") << "chat c1 m=42 topic=-";
    // Only a notification may choose the account: a link's "account" is ignored.
    QTest::newRow("app chat naming an account")
        << QStringLiteral("kestrano://chats/c1?account=u2&m=7") << "chat c1 m=7 topic=-";
    QTest::newRow("web chat naming an account") << own("/chats/c1?account=u2") << "chat c1 m=- topic=-";
    // A share id of 22 characters is accepted, and the next row drops the last one to show that 21
    // are refused.
    QTest::newRow("share 22") << own("/s/AbCdEfGhIjKlMnOpQrStU1") << "share AbCdEfGhIjKlMnOpQrStU1";
    QTest::newRow("share 21") << own("/s/AbCdEfGhIjKlMnOpQrStU") << "none";
    QTest::newRow("invite any text") << own("/join/anything-at_all") << "invite anything-at_all";
    // Invites have no length limit that 100000 characters would reach, unlike names and share ids.
    QTest::newRow("invite over-long") << own("/join/" + QString(100000, u'x')) << "invite " + QString(100000, u'x');
    // The four escaped bytes are the UTF-8 form of U+1F600, so the invite comes out decoded.
    QTest::newRow("invite emoji") << own("/join/%F0%9F%98%80") << QStringLiteral("invite \U0001F600");
    // Pack names are lower-cased even from a path, where user names and invites keep their case.
    // The hyphen in the next row is not allowed in them.
    QTest::newRow("sticker pack lower-cased") << own("/stickerpack/MyPack") << "stickerpack mypack";
    QTest::newRow("sticker pack bad name") << own("/stickerpack/My-Pack") << "none";
    QTest::newRow("three segments") << own("/u/alice_1/x") << "none";
    // Empty segments are dropped before counting, so "//join//abc/" leaves "join" and "abc", a
    // valid pair. In the row above, a real third segment makes the link invalid.
    QTest::newRow("empty segments skipped") << own("//join//abc/") << "invite abc";
    QTest::newRow("unknown kind") << own("/calls/abc") << "none";
    QTest::newRow("kind is case-sensitive") << own("/JOIN/abc") << "none";
}

void TestDeepLinks::parsesOwnLinks()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(parsed(address), expected);
}

void TestDeepLinks::refusesHostileLinks_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    const QString host = QUrl(QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN)).host();
    QTest::newRow("other host") << "https://example.org/u/alice_1" << "none";
    // The host has to match as a whole; one that merely begins with the app's own host belongs to
    // someone else.
    QTest::newRow("own host as subdomain") << "https://" + host + ".example.org/u/alice_1" << "none";
    // What stands before the "@" is user info, so the host of this address is example.org.
    QTest::newRow("own host in user info") << "https://" + host + "@example.org/u/alice_1" << "none";
    QTest::newRow("ftp on own host") << "ftp://" + host + "/u/alice_1" << "none";
    QTest::newRow("file") << "file:///etc/passwd" << "none";
    QTest::newRow("javascript") << "javascript:alert(1)" << "none";
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("bare scheme") << "kestrano:" << "none";
    QTest::newRow("nested scheme in app link") << "kestrano:https://" + host + "/u/alice_1" << "none";
    QTest::newRow("nested scheme in path") << own("/https://example.org") << "none";
    // The slash appears once the segment is decoded. An id holding it could change the path of a
    // request built from it, so the whole link is refused.
    QTest::newRow("encoded slash in invite") << own("/join/a%2Fb") << "none";
    QTest::newRow("encoded backslash in chat") << own("/chats/c1%5Cx") << "none";
    QTest::newRow("encoded question mark") << own("/chats/c1%3Fx") << "none";
    QTest::newRow("encoded hash") << own("/join/a%23b") << "none";
    QTest::newRow("dot-dot invite") << own("/join/..") << "none";
    // "%2E%2E" decodes to "..", so it has to meet the same refusal as the plain form above.
    QTest::newRow("encoded dot-dot invite") << own("/join/%2E%2E") << "none";
    QTest::newRow("control character") << own("/join/a%00b") << "none";
    // Decoding once turns "%252F" into "%2F". The percent sign that remains is reason enough to
    // refuse, since a second decoding would produce a slash.
    QTest::newRow("double-encoded slash") << own("/join/a%252Fb") << "none";
    // An escaped slash does not separate segments. This path is the single segment "u/alice_1",
    // not the kind "u" followed by a name.
    QTest::newRow("encoded separator joins segments") << own("/u%2Falice_1") << "none";
    // The escaped bytes are the Cyrillic letter U+0430, which looks like a Latin "a" but is not
    // accepted in a name.
    QTest::newRow("lookalike letter") << own("/%D0%B0lice_1") << "none";
    // A bad id in the query costs just that id: the chat still opens, without message or topic. A
    // bad id in the path refuses the link.
    QTest::newRow("unsafe query ids are dropped")
        << own("/chats/c1?m=..%2F..%2Fx&topic=t%23&account=..") << "chat c1 m=- topic=-";
}

void TestDeepLinks::refusesHostileLinks()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(parsed(address), expected);
    // The address is parsed again in its fully encoded form, so a link can't change its meaning by
    // being stored or passed on encoded.
    QCOMPARE(parsed(QString::fromLatin1(QUrl(address).toEncoded())), expected);
}

void TestDeepLinks::safePathSegments_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "c_123-abc" << true;
    QTest::newRow("unicode") << QStringLiteral("\u00e9t\u00e9") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot-dot") << ".." << false;
    // Just "." and ".." have a special meaning in a path, so three dots are an ordinary name.
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("query") << "a?b" << false;
    QTest::newRow("fragment") << "a#b" << false;
    // The percent sign itself is refused, whatever follows it, so an id can't carry an escape that
    // is decoded later.
    QTest::newRow("percent") << "a%2F" << false;
    QTest::newRow("newline") << "a\nb" << false;
    QTest::newRow("delete") << QStringLiteral("a\u007fb") << false;
    // U+0085 lies in the second block of control characters, beyond ASCII, so a check that stops
    // at U+007F would let it through.
    QTest::newRow("c1 control") << QStringLiteral("a\u0085b") << false;
}

void TestDeepLinks::safePathSegments()
{
    QFETCH(QString, id);
    QFETCH(bool, safe);
    QCOMPARE(isSafePathSegment(id), safe);
}

void TestDeepLinks::openLinkRoutesAppLinksInside()
{
    QWidget view;
    QStringList routed;
    int external = 0;
    LinkOpener::instance().openDeepLink = [&](QWidget *, DeepLink link) -> QCoro::Task<> {
        routed.append(describeDeepLink(link));
        co_return;
    };
    // The comma expression counts the call and then answers true, as if the system had opened the
    // link.
    LinkOpener::instance().openExternal = [&](const QUrl &) { return ++external, true; };
    QVERIFY(runSync(openLink(&view, QUrl(QStringLiteral("kestrano://join/abc")))));
    QVERIFY(runSync(openLink(&view, QUrl(own("/u/alice_1")))));
    // The web form of an app link goes to the router as well, in the order opened, and the browser
    // is left out.
    QCOMPARE(routed, QStringList({"invite abc", "name alice_1"}));
    QCOMPARE(external, 0);

    // Without a router yet, app links are not opened anywhere.
    LinkOpener::instance().openDeepLink = nullptr;
    // The answer is false, and the link does not fall back to the system either.
    QVERIFY(!runSync(openLink(&view, QUrl(QStringLiteral("kestrano://join/abc")))));
    QCOMPARE(external, 0);
}

void TestDeepLinks::openLinkHandsOtherLinksToTheSystem_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("systemAnswer");
    QTest::newRow("web") << "https://example.org/page" << true;
    QTest::newRow("web, opener failed") << "http://example.org/" << false;
    // "/settings" is reserved and so not an app link, which leaves it an ordinary web page for the
    // browser.
    QTest::newRow("own host, not an app link") << own("/settings") << true;
    QTest::newRow("mail") << "mailto:someone@example.org" << true;
    // The upper-case scheme shows that the scheme is compared without regard to case.
    QTest::newRow("phone") << "TEL:+15550100" << true;
}

void TestDeepLinks::openLinkHandsOtherLinksToTheSystem()
{
    QFETCH(QString, address);
    QFETCH(bool, systemAnswer);
    QWidget view;
    QList<QUrl> opened;
    bool routed = false;
    LinkOpener::instance().openDeepLink = [&](QWidget *, DeepLink) -> QCoro::Task<> {
        routed = true;
        co_return;
    };
    LinkOpener::instance().openExternal = [&](const QUrl &url) {
        opened.append(url);
        return systemAnswer;
    };
    // The system's own answer is passed on, so a failed opener makes openLink answer false too.
    QCOMPARE(runSync(openLink(&view, QUrl(address))), systemAnswer);
    // The list must hold exactly one address, equal to the one given: opened once and not
    // rewritten.
    QCOMPARE(opened, QList<QUrl>{QUrl(address)});
    QVERIFY(!routed);
}

void TestDeepLinks::openLinkRefusesOtherSchemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("file") << "file:///home/user/.ssh/id_rsa" << "file";
    QTest::newRow("smb") << "smb://server/share?token=secret" << "smb";
    // The scheme is reported in lower case, "someapp", both in the log and in the notice.
    QTest::newRow("custom handler") << "SomeApp://run?cmd=x" << "someapp";
    QTest::newRow("javascript") << "javascript:alert(1)" << "javascript";
    // Without a scheme the address is relative. It is refused with an empty scheme, not completed
    // to a web address.
    QTest::newRow("no scheme") << "example.org/page" << "";
}

void TestDeepLinks::openLinkRefusesOtherSchemes()
{
    QFETCH(QString, address);
    QFETCH(QString, scheme);
    QWidget view;
    int external = 0;
    QStringList notices;
    LinkOpener::instance().openExternal = [&](const QUrl &) { return ++external, true; };
    LinkOpener::instance().showNotice = [&](QWidget *, QString text) { notices.append(text); };
    // Only the scheme is logged, never the rest of the address.
    QTest::ignoreMessage(QtInfoMsg, qPrintable("links: refused to open link: scheme not allowed: " + scheme));
    // The expected log line is registered before this call because QtTest matches messages as they
    // arrive. It compares the whole text and fails the test if the line does not come.
    QVERIFY(!runSync(openLink(&view, QUrl(address))));
    QCOMPARE(external, 0);
    QCOMPARE(notices, QStringList{LinkOpener::refusedSchemeText(scheme)});
    QVERIFY(notices.front().contains(QStringLiteral("can't be opened")));
}

void TestDeepLinks::openLinkStopsWhenTheGateSaysNoOrTheViewGoes()
{
    int external = 0;
    LinkOpener::instance().openExternal = [&](const QUrl &) { return ++external, true; };
    QStringList asked;
    bool answer = false;
    // The view is held by a pointer so that the last gate below can destroy it in the middle of
    // openLink.
    auto view = std::make_unique<QWidget>();
    LinkOpener::instance().confirmRequestLink = [&](QWidget *, QUrl url) -> QCoro::Task<bool> {
        asked.append(url.toString());
        // The pause makes the gate really suspend, so openLink has to wait for the answer and
        // can't rely on getting it at once.
        co_await sleepMs(5);
        co_return answer;
    };
    QVERIFY(!runSync(openLink(view.get(), QUrl(QStringLiteral("https://example.org/")))));
    QCOMPARE(asked, QStringList{"https://example.org/"});
    QCOMPARE(external, 0);

    answer = true;
    QVERIFY(runSync(openLink(view.get(), QUrl(QStringLiteral("https://example.org/")))));
    QCOMPARE(external, 1);

    // The view closes while the gate's dialog is open.
    LinkOpener::instance().confirmRequestLink = [&](QWidget *, QUrl) -> QCoro::Task<bool> {
        // The gate says yes, but the view is gone by then. openLink has to notice this after the
        // wait and open nothing, so the count stays at 1.
        view.reset();
        co_return true;
    };
    QVERIFY(!runSync(openLink(view.get(), QUrl(QStringLiteral("https://example.org/")))));
    QCOMPARE(external, 1);
    // A view that is null from the start gets the same answer as one that closed on the way.
    QVERIFY(!runSync(openLink(nullptr, QUrl(QStringLiteral("https://example.org/")))));
}

// The tests create widgets, which need the full application object that this macro sets up.
QTEST_MAIN(TestDeepLinks)
#include "tst_deep_links.moc"
