// The reaction policy of a group: the screen's start from the chat, the bodies
// each mode sends, the checks before sending, refusals, and its renders.
#include "FakeFault.h"
#include "GroupsHarness.h"
#include "ScreenShot.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/ReactionSettingsScreen.h"
#include "services/groups/GroupAdmin.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSlider.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

using namespace Qt::StringLiterals;

namespace {

// Drives the reaction policy screen of one group against the harness's server. A test starts its
// own harness, stores a policy through the group admin service where it needs one, and only then
// opens the screen, which is built from a chat fetched at that moment. It then changes the choices
// and saves, and judges the result by the request bodies recorded under this path, the error shown
// and the screen on top of the navigator. The last test renders the screen in both themes.
const QString kPath = u"/api/v1/chats/g1/reaction-settings"_s;

// Fetches the chat anew on every call, so the screen starts from what the server holds now. A
// policy stored after this call does not reach the returned screen.
ReactionSettingsScreen *openScreen(GroupsHarness &h)
{
    const Chat chat = runSync(h.scope->groupAdmin()->getChat("g1"));
    return h.open(new ReactionSettingsScreen(chat), [](auto *) { return true; });
}

// The strongest colour of a label's text: the pixel furthest from the
// background it is drawn on.
QColor inkOf(QLabel &label)
{
    const QImage image = label.grab().toImage();
    // The corner pixel stands for the background, so the text must not reach the top left corner.
    const QColor ground = image.pixelColor(0, 0);
    const auto distance = [&ground](const QColor &c) {
        return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
               std::abs(c.blue() - ground.blue());
    };
    // Starts at distance 0, so a label with no visible text gives back its background colour.
    QColor ink = ground;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixelColor(x, y)) > distance(ink))
                ink = image.pixelColor(x, y);
    return ink;
}

// Whether the colour is nearer the first than the second.
bool closer(const QColor &c, const QColor &near, const QColor &far)
{
    // The sum of the channel differences: from (0, 0, 0) to (10, 20, 30) the gap is 60.
    const auto gap = [&c](const QColor &to) {
        return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) +
               std::abs(c.blue() - to.blue());
    };
    // A tie counts as not closer.
    return gap(near) < gap(far);
}

} // namespace

class TestReactionSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so a dark theme left by
    // screens() does not reach the next one.
    void init() { AppTheme::instance().apply(Brightness::Light); }
    void startsFromThePolicy_data();
    void startsFromThePolicy();
    void eachModeSendsItsBody();
    void checksAndRefusalsKeepTheChoices();
    void savingClosesAndThePageReloads();
    void screens_data();
    void screens();
};

void TestReactionSettings::startsFromThePolicy_data()
{
    QTest::addColumn<QJsonObject>("policy");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("maximum");
    // The empty object makes the test store nothing, so this row expects the policy of a group
    // that never set one.
    QTest::newRow("none kept") << QJsonObject{} << "all" << 11;
    QTest::newRow("some") << QJsonObject{{"mode", "some"},
                                         {"allowed", QJsonArray{"👍"}},
                                         {"max_per_message", 3}}
                          << "some" << 3;
    // A maximum of 40 has to show as 11, the top of the range, and the 0 in the next row as 1, the
    // bottom.
    QTest::newRow("above the range") << QJsonObject{{"mode", "none"}, {"max_per_message", 40}} << "none"
                                     << 11;
    QTest::newRow("below the range") << QJsonObject{{"mode", "all"}, {"max_per_message", 0}} << "all" << 1;
}

void TestReactionSettings::startsFromThePolicy()
{
    // A row without "allowed" yields an empty list here, which is what the modes other than "some"
    // store.
    QFETCH(QJsonObject, policy);
    QFETCH(QString, mode);
    QFETCH(int, maximum);
    GroupsHarness h;
    QVERIFY(h.start());
    if (!policy.isEmpty())
        runSync(h.scope->groupAdmin()->setReactionSettings(
            "g1", policy.value("allowed").toVariant().toStringList(), policy.value("max_per_message").toInt(),
            policy.value("mode").toString()));
    auto *screen = openScreen(h);
    QVERIFY(screen);
    QCOMPARE(screen->mode(), mode);
    QCOMPARE(screen->maximum(), maximum);
    // The palette shows only for "some"; the slider unless "none".
    QCOMPARE(screen->findChild<QPushButton *>(u"palette-👍"_s) != nullptr, mode == "some");
    QCOMPARE(screen->findChild<SettingsSlider *>("reactions-max") != nullptr, mode != "none");
}

void TestReactionSettings::eachModeSendsItsBody()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *screen = openScreen(h);
    QVERIFY(screen);
    // "Some", with the fire chosen before the thumb: sent in palette order.
    QTest::mouseClick(screen->findChild<QWidget *>("reactions-some"), Qt::LeftButton);
    // The buttons appear only after the mode changes, hence the wait. Each step looks its button
    // up again instead of keeping a pointer across a change of the palette.
    QTRY_VERIFY(screen->findChild<QPushButton *>(u"palette-🔥"_s));
    screen->findChild<QPushButton *>(u"palette-🔥"_s)->click();
    QTRY_VERIFY(screen->findChild<QPushButton *>(u"palette-👍"_s));
    screen->findChild<QPushButton *>(u"palette-👍"_s)->click();
    QTRY_VERIFY(screen->findChild<QPushButton *>(u"palette-👍"_s) &&
                screen->findChild<QPushButton *>(u"palette-👍"_s)->isChecked());
    auto *slider = screen->findChild<SettingsSlider *>("reactions-max");
    // Climbs from the slider to the section around it. If there is none, the walk ends at null and
    // the check below stops the test.
    QWidget *up = slider;
    while (up && !qobject_cast<SettingsSection *>(up))
        up = up->parentWidget();
    auto *section = qobject_cast<SettingsSection *>(up);
    QVERIFY(section);
    auto *footer = section->findChild<QLabel *>("settings-section-footer");
    // Taken before the slider moves, to compare with the footer once its text has changed. The
    // exact match needs at least one pixel of full ink in both texts.
    const QColor before = inkOf(*footer);
    // The slider counts from 0 and the maximum from 1, so position 2 means 3 reactions.
    slider->slider()->setValue(2);
    QCOMPARE(screen->maximum(), 3);
    QCOMPARE(section->footerText(), u"Up to 3. Reactions already on a message stay."_s);
    // The new text keeps the footer's muted colour.
    QCOMPARE(inkOf(*footer), before);
    // Equal inks alone would also pass if both were the plain text colour; this ties them to the
    // muted one.
    QVERIFY2(closer(before, colors().textMuted, colors().text), qPrintable(before.name()));
    runSync(screen->save());
    QCOMPARE(h.server.requests("PUT", kPath).last().jsonObject(),
             (QJsonObject{{"mode", "some"}, {"allowed", QJsonArray{"👍", "🔥"}}, {"max_per_message", 3}}));
    // "None" and "All" send no list; the maximum goes along in every mode.
    for (const QString &mode : {u"none"_s, u"all"_s}) {
        // A successful save closes the screen, so each round opens a new one. It starts with the
        // maximum of 3 from the save before, which therefore has to survive "none" to reach the
        // "all" round.
        screen = openScreen(h);
        QVERIFY(screen);
        screen->setMode(mode);
        QVERIFY(!screen->findChild<QPushButton *>(u"palette-👍"_s));
        runSync(screen->save());
        QCOMPARE(h.server.requests("PUT", kPath).last().jsonObject(),
                 (QJsonObject{{"mode", mode}, {"max_per_message", 3}}));
    }
}

void TestReactionSettings::checksAndRefusalsKeepTheChoices()
{
    GroupsHarness h;
    QVERIFY(h.start());
    // An emoji the palette lacks stays allowed and counts as a choice.
    runSync(h.scope->groupAdmin()->setReactionSettings("g1", {u"🦄"_s}, 5, "some"));
    auto *screen = openScreen(h);
    QVERIFY(screen);
    // The heart is added after the unicorn yet comes first: palette emoji lead, the others follow.
    screen->toggle(u"❤️"_s);
    QCOMPARE(screen->allowedToSend(), (QStringList{u"❤️"_s, u"🦄"_s}));
    screen->toggle(u"❤️"_s);
    runSync(screen->save());
    QCOMPARE(h.server.requests("PUT", kPath).last().jsonObject().value("allowed"),
             QJsonValue(QJsonArray{"🦄"}));
    // Nothing chosen: refused here, nothing sent.
    screen = openScreen(h);
    // The unicorn was the only choice, so this empties the list.
    screen->toggle(u"🦄"_s);
    // Counted beforehand because the earlier save already sent a request.
    const int sent = h.server.requestCount("PUT", kPath);
    runSync(screen->save());
    QCOMPARE(screen->error().value_or(QString()), u"Choose at least one reaction, or turn reactions off."_s);
    QCOMPARE(h.server.requestCount("PUT", kPath), sent);
    // The server refuses: its message, and the choices stay.
    screen->toggle(u"👎"_s);
    // Changes the rights while the screen is open. The thumb chosen above gets the save past the
    // screen's own check, so the refusal comes from the server.
    h.makeMe("admin", {"ban_users"});
    runSync(screen->save());
    QCOMPARE(screen->error().value_or(QString()), u"You can't do that here."_s);
    QCOMPARE(screen->allowed(), QStringList{u"👎"_s});
    QVERIFY(!screen->saving());
    QCOMPARE(h.navigator->top(), screen);
    // An answer without the stored policy reads as no answer at all.
    const QByteArray body = R"({"data": {}})";
    // The length matches the body, 12 bytes, so the reply arrives whole and only its content is
    // lacking. The rights are still reduced, but the message expected below differs from the
    // refusal's.
    h.server.failNextOn("PUT", "/api/v1/chats/{id}/reaction-settings",
                        FakeFault::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                            "Content-Length: " +
                                            QByteArray::number(body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + body));
    runSync(screen->save());
    QCOMPARE(screen->error().value_or(QString()), u"Could not reach the server. Nothing changed."_s);
    QCOMPARE(screen->allowed(), QStringList{u"👎"_s});
    QCOMPARE(h.navigator->top(), screen);
}

void TestReactionSettings::savingClosesAndThePageReloads()
{
    GroupsHarness h;
    QVERIFY(h.start());
    auto *page = new GroupDetailScreen("g1");
    h.navigator->push(page);
    QTRY_VERIFY(!page->loading());
    // The row clicked next is reached through the page's edit mode.
    page->startEditing();
    QTest::mouseClick(page->findChild<QWidget *>("reaction-settings"), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ReactionSettingsScreen *>(h.navigator->top()));
    auto *screen = qobject_cast<ReactionSettingsScreen *>(h.navigator->top());
    screen->setMode("none");
    // Not waited for here: the sign that the save is done is the page being back on top.
    runDetached(screen->save(), "test", "save");
    QTRY_COMPARE(h.navigator->top(), page);
    // The page loads the chat again and its row says "Off".
    QTRY_VERIFY(page->chat() && (*page->chat())->more().reactionSettings &&
                (*page->chat())->more().reactionSettings->mode == "none");
}

void TestReactionSettings::screens_data()
{
    // Supplies the dark, width and screen columns that screens() fetches.
    screenRows({"some", "all"});
}

void TestReactionSettings::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, screen);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    GroupsHarness h;
    QVERIFY(h.start(width, 800));
    if (screen == "some")
        runSync(h.scope->groupAdmin()->setReactionSettings("g1", {u"👍"_s, u"❤️"_s, u"🔥"_s, u"🎉"_s}, 4,
                                                           "some"));
    auto *shown = openScreen(h);
    QVERIFY(shown);
    // Set on the screen without saving; the "all" row stores no policy, so the slider would
    // otherwise stand at 11.
    if (screen == "all")
        shown->setMaximum(7);
    // The first call fills two places and the second the width: "some" in dark at a width of 400
    // would give group-reactions-some-dark-400.
    QVERIFY(saveScreenShot(
        h.window.get(), QString("group-reactions-%1-%2-%3").arg(screen, dark ? "dark" : "light").arg(width)));
    // The reactions to pick from show only when some are chosen, the chosen
    // ones marked.
    QCOMPARE(showsChild(h.window.get(), "reactions-palette"), screen == "some");
    if (screen == "some") {
        auto *chosen = h.window->findChild<QPushButton *>(u"palette-👍"_s);
        QVERIFY(chosen && chosen->isChecked());
    }
}

// Supplies main(). The moc include below is needed because the Q_OBJECT class is declared in a
// source file.
QTEST_MAIN(TestReactionSettings)
#include "tst_reaction_settings.moc"
