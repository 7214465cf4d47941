/*
 * Opens the FAQ and support chat screens on a harness with a fake server, and checks how they
 * load, fail, retry, send and take in live messages. Test data goes into the fake, and a screen
 * picks it up when it loads or retries, so the data must be set before that point. Loading ends in
 * either content or an error text, and the wait helpers accept both; the checks after them tell
 * which one came. Live support messages take a second way in, over a socket that must be asked for
 * before the harness starts, and they meet the loaded ones in the same model. Text selection, the
 * length cap and the pictures are checked here too.
 */
#include "SettingsHarness.h"

#include "ScreenShot.h"
#include "features/settings/FaqDelegate.h"
#include "features/settings/FaqScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/settings/SupportBubbleDelegate.h"
#include "features/settings/SupportScreen.h"
#include "features/settings/SupportTextSelection.h"
#include "models/FaqModel.h"
#include "models/SupportMessagesModel.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace {

// Both screens must show this text, character for character, when an answer arrives but does not
// have the expected shape.
const QString kUnreadable = QStringLiteral("The server's answer couldn't be read. Please try again.");

QJsonObject faqEntry(const QString &question, const QString &answer)
{
    return {{"question", question}, {"answer", answer}};
}

QJsonObject helpWith(const QJsonArray &faq)
{
    return {{"faq", faq}, {"privacy_policy_url", "https://kestrano.example/privacy"}};
}

// Long enough to wrap, with quotes, a line break and an emoji. A test compares the answer's
// accessible name with it, so nothing may be lost on the way to the label.
const QString kLongAnswer = QStringLiteral(
    "Messages you send are kept on the server so that every device you sign in on shows the same chats. "
    "Secret chats are the exception: they live only on the two devices that take part, and nobody else — "
    "the team included — can read them. 🔐\nTo start one, open a person's profile and choose \"Start secret "
    "chat\". Files sent there are encrypted the same way.");

// Order and count matter to the tests: row 1 is the long question with kLongAnswer, and three
// entries put the closing row at index 3.
QJsonArray sampleFaq()
{
    return {faqEntry("How do I change my phone number?",
                     "Open Settings, then Account, then Change number. The code goes to the new number."),
            faqEntry("Who can read my messages? A much longer question that has to wrap over more than one "
                     "line on a narrow window 🧐",
                     kLongAnswer),
            faqEntry("Can I use Kestrano on several computers?", "Yes. Sign in with the same number.")};
}

// A fixed start, so messages sort the same on every run: at(0) is 09:00 UTC and at(43) is 09:43.
QDateTime at(int minutes)
{
    return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addSecs(minutes * 60);
}

// Reads the bodies in model order, so a single comparison covers order, missing messages and
// duplicates.
QStringList bodies(SupportScreen *screen)
{
    QStringList seen;
    for (const SupportMessage &m : screen->model()->messages())
        seen.append(m.body);
    return seen;
}

// True means that loading has ended, not that it went well: an error text ends the wait too. False
// means the time limit passed first. The event loop runs meanwhile, which lets the replies in.
bool waitLoaded(SupportScreen *screen)
{
    return QTest::qWaitFor([screen] { return screen->loaded() || !screen->loadError().isEmpty(); },
                           kTestConditionLimitMs);
}

bool waitLoaded(FaqScreen *screen)
{
    return QTest::qWaitFor([screen] { return screen->loaded() || !screen->error().isEmpty(); },
                           kTestConditionLimitMs);
}

// Clicks near the row's top left corner and not at its centre, because an open row also holds the
// answer, and its centre could lie there instead of on the question.
void clickRow(QListView *list, int row, QPoint offset = QPoint(20, 20))
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.topLeft() + offset);
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row and reads the row with QFETCH.
class TestSettingsHelp : public QObject {
    Q_OBJECT
private slots:
    void faqOpensAndClosesAnswers();
    void faqStates_data();
    void faqStates();
    void faqAskReplacesItself();
    void supportPagesTheWholeHistory();
    void supportSendShowsOnce();
    void supportSendRefusedKeepsTheText();
    void supportLiveStaffMessage();
    void supportUnreadablePage();
    void supportTextIsSelectable_data();
    void supportTextIsSelectable();
    void supportInputCap_data();
    void supportInputCap();
    void screenshots_data() { addThemeAndWidthRows(900, 420); }
    void screenshots();
};

void TestSettingsHelp::faqOpensAndClosesAnswers()
{
    SettingsHarness h;
    QVERIFY(h.start());
    // Must be set before the tap below, as the FAQ screen loads the document when it opens.
    h.fake->help = helpWith(sampleFaq());
    auto *home = h.show(new SettingsScreen());
    h.tap(home, "settings-row-faq");
    auto *faq = qobject_cast<FaqScreen *>(h.navigator->top());
    QVERIFY(faq);
    QVERIFY(waitLoaded(faq));
    QListView *list = faq->list();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 4); // three questions and the closing row
    QCOMPARE(list->model()->index(1, 0).data().toString(),
             sampleFaq().at(1).toObject().value("question").toString());
    // Answer labels exist for open questions alone, so with all of them closed there is none to
    // find.
    QVERIFY(!faq->findChild<QLabel *>("faq-answer"));

    // A click on the question opens it; its answer is selectable text.
    clickRow(list, 1);
    QVERIFY(faq->model()->isOpen(1));
    auto *answer = faq->findChild<QLabel *>("faq-answer");
    QVERIFY(answer);
    QVERIFY(answer->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(answer->accessibleName(), kLongAnswer);
    QTRY_VERIFY(answer->isVisible());
    // The answer has to start lower than the top of its row, where the question stands.
    QVERIFY(answer->geometry().top() > list->visualRect(list->model()->index(1, 0)).top());

    // By keyboard: Enter on a question toggles it.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(faq->model()->isOpen(0));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!faq->model()->isOpen(0));
    list->setCurrentIndex(list->model()->index(1, 0));
    // Row 1 is still open from the click, so Space closes it here: both keys toggle.
    QTest::keyClick(list, Qt::Key_Space);
    QVERIFY(!faq->model()->isOpen(1));
    // With both questions closed the label must go. It is waited for, as its removal need not
    // happen within the key press.
    QTRY_VERIFY(!faq->findChild<QLabel *>("faq-answer"));
}

void TestSettingsHelp::faqStates_data()
{
    QTest::addColumn<QJsonObject>("help");
    QTest::addColumn<QString>("shown"); // "empty", "list" or the error text
    // A missing list counts as an empty FAQ, whereas a list of the wrong type, in the last row,
    // counts as unreadable.
    QTest::newRow("no faq key") << QJsonObject{{"privacy_policy_url", "https://kestrano.example/p"}}
                                << "empty";
    QTest::newRow("empty policy address")
        << QJsonObject{{"faq", QJsonArray{faqEntry("Q?", "A.")}}, {"privacy_policy_url", ""}} << "list";
    // One entry without an answer spoils the whole document: the good entry before it is not shown
    // on its own.
    QTest::newRow("entry without answer")
        << QJsonObject{{"faq", QJsonArray{faqEntry("Q?", "A."), QJsonObject{{"question", "Only this?"}}}}}
        << kUnreadable;
    QTest::newRow("faq not a list") << QJsonObject{{"faq", "none"}} << kUnreadable;
}

void TestSettingsHelp::faqStates()
{
    QFETCH(QJsonObject, help);
    QFETCH(QString, shown);
    SettingsHarness h;
    QVERIFY(h.start());
    h.fake->help = help;
    auto *faq = h.show(new FaqScreen());
    QVERIFY(waitLoaded(faq));
    if (shown == QLatin1String("empty")) {
        QVERIFY(h.find("faq-empty"));
        auto *ask = h.find<QPushButton>("faq-ask");
        QVERIFY(ask);
        ask->click();
        QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("support-screen"));
        return;
    }
    if (shown == QLatin1String("list")) {
        QTRY_VERIFY(faq->list()->isVisible());
        // entryCount() leaves out the closing row, which rowCount() includes: for the three sample
        // questions they give 3 and 4.
        QCOMPARE(faq->model()->entryCount(), 1);
        return;
    }
    // An unreadable document is not a lost connection: the server's words
    // and a retry, never the offline strip that waits for the network.
    QCOMPARE(faq->error(), shown);
    QTRY_VERIFY(h.find("error-state"));
    QCOMPARE(h.find<QLabel>("error-state-message")->text(), shown);
    QVERIFY(!h.find("offline-state"));
    // The count is taken now and compared after 200 ms with the event loop running, so a retry on
    // a timer within that span would show up.
    const int asked = h.server.requestCount("GET", "/api/v1/help");
    QTest::qWait(200);
    QCOMPARE(h.server.requestCount("GET", "/api/v1/help"), asked); // no retry by itself
    // The document is mended first, so the retry click gets a readable one. The error must then be
    // cleared as well as the entries shown.
    h.fake->help = helpWith(sampleFaq());
    h.find<QPushButton>("error-state-retry")->click();
    QTRY_VERIFY(faq->loaded());
    QCOMPARE(faq->model()->entryCount(), 3);
    QVERIFY(faq->error().isEmpty());
}

void TestSettingsHelp::faqAskReplacesItself()
{
    SettingsHarness h;
    QVERIFY(h.start());
    h.fake->help = helpWith(sampleFaq());
    auto *home = h.show(new SettingsScreen());
    h.tap(home, "settings-row-faq");
    auto *faq = qobject_cast<FaqScreen *>(h.navigator->top());
    QVERIFY(faq && waitLoaded(faq));
    QTRY_VERIFY(faq->list()->isVisible());
    // The button painted on the closing row.
    QListView *list = faq->list();
    // Index 3 is the row after the three questions. Its button is painted by the delegate and is
    // no widget to look up, so the delegate's own geometry gives the place to click.
    const QRect closing = list->visualRect(list->model()->index(3, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, FaqDelegate::askButtonRect(closing).center());
    QCOMPARE(h.navigator->top()->objectName(), QStringLiteral("support-screen"));
    // One pop leads straight home, which shows that the chat took the FAQ's place instead of being
    // stacked on top of it.
    h.navigator->pop();
    QCOMPARE(h.navigator->top(), home);
}

void TestSettingsHelp::supportPagesTheWholeHistory()
{
    SettingsHarness h;
    QVERIFY(h.start());
    // The screen asks for 200 at a time, but the fake hands out 7. The 18 messages therefore come
    // in pages of 7, 7 and 4, with the cursors empty, 7 and 14.
    h.fake->supportPageSize = 7;
    for (int i = 0; i < 17; ++i)
        h.fake->supportMessages.append(
            FakeSettings::supportMessage(QStringLiteral("s%1").arg(i), i % 3 ? "user" : "staff",
                                         QStringLiteral("Message %1").arg(i), at(i)));
    // Equal times keep the server's order.
    h.fake->supportMessages.append(FakeSettings::supportMessage("tie-b", "staff", "Tie B", at(16)));
    auto *screen = h.show(new SupportScreen());
    QVERIFY(!screen->findChild<QToolButton *>("support-send")->isEnabled()); // not loaded yet
    QVERIFY(waitLoaded(screen));
    QVERIFY(screen->loadError().isEmpty());
    const QStringList cursors = [&] {
        QStringList seen;
        for (const FakeRequest &r : h.server.requests("GET", "/api/v1/support/messages"))
            seen.append(r.queryItem("limit") + "/" + r.queryItem("cursor"));
        return seen;
    }();
    QCOMPARE(cursors, (QStringList{"200/", "200/7", "200/14"}));
    QCOMPARE(screen->model()->rowCount(), 18);
    // The last three of 18 rows. "Message 16" and "Tie B" both have the time at(16), so the order
    // in which the server sent them decides.
    QCOMPARE(bodies(screen).mid(15), (QStringList{"Message 15", "Message 16", "Tie B"}));
    QVERIFY(screen->findChild<QToolButton *>("support-send")->isEnabled());
    // Scrolled to the newest.
    QScrollBar *bar = screen->list()->verticalScrollBar();
    // The first half matters: before the rows are laid out both values can be 0, and the
    // comparison alone would pass without any scrolling.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
}

void TestSettingsHelp::supportSendShowsOnce()
{
    SettingsHarness h;
    // Has to be set before start(), which is when the harness is put together.
    h.withSocket = true;
    QVERIFY(h.start());
    h.fake->echoSupport = true; // the send comes back as an event too
    auto *screen = h.show(new SupportScreen());
    QVERIFY(waitLoaded(screen));
    QTRY_VERIFY(h.find("support-empty"));

    // Only spaces: nothing goes out.
    QTest::keyClicks(screen->input(), "    ");
    screen->findChild<QToolButton *>("support-send")->click();
    // Gives a request that should not exist the time to reach the server before the count is read.
    QTest::qWait(50);
    QCOMPARE(h.server.requestCount("POST", "/api/v1/support/messages"), 0);

    screen->input()->setPlainText(QStringLiteral("  Where did my chat go? 😕  "));
    screen->findChild<QToolButton *>("support-send")->click();
    // While it goes out, the turning spinner stands where the button was.
    QVERIFY(screen->sending());
    auto *spinner = screen->findChild<ProgressIndicator *>("support-sending");
    QVERIFY(spinner && spinner->isVisible() && spinner->size() == QSize(20, 20));
    QVERIFY(!screen->findChild<QToolButton *>("support-send")->isVisible());
    // The message comes back twice, as the answer to the request and as the echoed event, and
    // still has to make a single row.
    QTRY_VERIFY(!screen->sending() && screen->model()->rowCount() == 1);
    QVERIFY(!spinner->isVisible());
    // The body is sent without the spaces typed around it, while those between the words stay.
    QCOMPARE(h.asked("POST", "/api/v1/support/messages"),
             QStringList{R"({"body":"Where did my chat go? 😕"})"});
    QVERIFY(screen->input()->toPlainText().isEmpty());
    QVERIFY(!screen->model()->index(0, 0).data(SupportMessagesModel::FromStaffRole).toBool());
    QTRY_VERIFY(screen->list()->isVisible());
    // The same message as an event is not shown twice.
    h.socket->sendEvent("support.message", h.fake->supportMessages.last().toObject());
    QTest::qWait(100);
    QCOMPARE(bodies(screen), QStringList{"Where did my chat go? 😕"});
}

void TestSettingsHelp::supportSendRefusedKeepsTheText()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new SupportScreen());
    QVERIFY(waitLoaded(screen));
    // The refusal serves one request: the second send further down goes through without anything
    // being removed here.
    h.fake->refuse.insert("POST /api/v1/support/messages",
                          {{"status", 429}, {"code", "rate_limited"}, {"message", "Slow down a little."}});
    screen->input()->setPlainText(QStringLiteral("Hello?"));
    // Ctrl+Return sends from the keyboard, without the button.
    QTest::keyClick(screen->input(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY(!screen->sendError().isEmpty());
    QVERIFY(!screen->sending());
    // The label is compared with the screen's own error and not with a fixed text, so this check
    // does not depend on the wording.
    QCOMPARE(h.find<QLabel>("support-send-error")->text(), screen->sendError());
    QVERIFY(h.find("support-send-error")->isVisible());
    QCOMPARE(screen->input()->toPlainText(), QStringLiteral("Hello?"));
    QCOMPARE(screen->model()->rowCount(), 0);
    // The next send clears it.
    screen->findChild<QToolButton *>("support-send")->click();
    QTRY_COMPARE(screen->model()->rowCount(), 1);
    QVERIFY(screen->sendError().isEmpty());
    QVERIFY(!h.find("support-send-error")->isVisible());
}

void TestSettingsHelp::supportLiveStaffMessage()
{
    SettingsHarness h;
    h.withSocket = true;
    QVERIFY(h.start());
    // Times 0 and 20 leave a gap for the reply at 10, which must land between them although it
    // arrives last.
    h.fake->supportMessages = {FakeSettings::supportMessage("a", "user", "First", at(0)),
                               FakeSettings::supportMessage("c", "user", "Third", at(20))};
    auto *home = h.show(new SettingsScreen());
    // Opened from the home screen, so that popping the chat leads back to the row whose value is
    // read later.
    h.tap(home, "settings-row-support");
    auto *screen = qobject_cast<SupportScreen *>(h.navigator->top());
    QVERIFY(screen && waitLoaded(screen));
    // A staff answer while the screen is open goes to its place by time and
    // raises nothing.
    h.fake->staffReply("b", "Second, from the team", at(10));
    QTRY_COMPARE(bodies(screen), (QStringList{"First", "Second, from the team", "Third"}));
    QVERIFY(!h.store->supportUnseen());
    QVERIFY(screen->model()->index(1, 0).data(SupportMessagesModel::FromStaffRole).toBool());

    // Closed, an answer raises "New reply" on the home.
    h.navigator->pop();
    QCOMPARE(h.navigator->top(), home);
    h.fake->staffReply("d", "Anything else?", at(30));
    QTRY_VERIFY(h.store->supportUnseen());
    QTRY_COMPARE(h.valueOf(home, "settings-row-support"), QStringLiteral("New reply"));
    // Opening the chat clears it and shows the answer.
    h.tap(home, "settings-row-support");
    // The earlier chat was popped, so the pointer is fetched anew from the navigator before it is
    // used again.
    screen = qobject_cast<SupportScreen *>(h.navigator->top());
    QVERIFY(screen && waitLoaded(screen));
    QTRY_VERIFY(!h.store->supportUnseen());
    QCOMPARE(bodies(screen).last(), QStringLiteral("Anything else?"));
    // Every live message brings the end into view, one already listed too.
    for (int i = 0; i < 20; ++i)
        h.fake->staffReply(QStringLiteral("more-%1").arg(i), QStringLiteral("Line\n").repeated(5),
                           at(40 + i));
    // Four messages so far (a, b, c and d) plus the twenty from the loop. Five lines each make the
    // list taller than its view, which the scroll checks need.
    QTRY_COMPARE(screen->model()->rowCount(), 24);
    QScrollBar *bar = screen->list()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(0);
    // Repeats the id and time of the loop's fourth message. The bar was just moved to the top, so
    // reaching the end again can only come from this event.
    h.fake->staffReply(QStringLiteral("more-3"), QStringLiteral("Line\n").repeated(5), at(43));
    QTRY_VERIFY(bar->value() > 0 && bar->value() == bar->maximum());
    h.navigator->pop();
    QTRY_COMPARE(h.valueOf(home, "settings-row-support"), QString());
}

void TestSettingsHelp::supportUnreadablePage()
{
    SettingsHarness h;
    QVERIFY(h.start());
    // One message per page puts the bad one on the second page. The first page reads well, yet the
    // load as a whole has to fail.
    h.fake->supportPageSize = 1;
    h.fake->supportMessages = {
        FakeSettings::supportMessage("a", "user", "First", at(0)),
        QJsonObject{{"id", "b"}, {"author", "staff"}, {"body", "No time"}, {"created_at", "yesterday"}}};
    auto *screen = h.show(new SupportScreen());
    QVERIFY(waitLoaded(screen));
    QCOMPARE(screen->loadError(), kUnreadable);
    QTRY_VERIFY(h.find("error-state"));
    QVERIFY(!h.find("offline-state"));
    QVERIFY(!screen->input()->isEnabled());
    // Replaces the bad message in place. After the retry "First" must appear once, so nothing from
    // the failed attempt may be left over or doubled.
    h.fake->supportMessages[1] = FakeSettings::supportMessage("b", "staff", "Now with a time", at(5));
    h.find<QPushButton>("error-state-retry")->click();
    QTRY_VERIFY(screen->loaded());
    QCOMPARE(bodies(screen), (QStringList{"First", "Now with a time"}));
    QVERIFY(screen->input()->isEnabled());
}

void TestSettingsHelp::supportTextIsSelectable_data()
{
    addThemeRows();
}

// Message bodies are selectable text: a drag selects part of one, a double
// click a word, and Copy takes the selection; with none, Copy takes the
// focused message whole.
void TestSettingsHelp::supportTextIsSelectable()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    // A failed check returns from the test at once; the guard puts the light theme back on that
    // way out too.
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    const QString answer = QStringLiteral("Please restart the app and try again 🙂");
    SettingsHarness h;
    QVERIFY(h.start());
    h.fake->supportMessages.append(FakeSettings::supportMessage("s1", "staff", answer, at(0)));
    h.fake->supportMessages.append(FakeSettings::supportMessage("u1", "user", "Thanks!", at(1)));
    auto *screen = h.show(new SupportScreen());
    QVERIFY(waitLoaded(screen));
    QListView *list = screen->list();
    QTRY_VERIFY(list->isVisible());
    QWidget *viewport = list->viewport();
    const QModelIndex staff = list->model()->index(0, 0);
    // The delegate paints the text, so there is no label to ask for its place. The box comes from
    // the row's rectangle and its index.
    const QRect body = SupportBubbleDelegate::bodyBox(list->visualRect(staff), staff);
    // Must be the font the bubbles are drawn with, or the x positions worked out below would fall
    // on other letters.
    const QFontMetrics metrics(AppTheme::font(15));
    const int line = body.top() + metrics.height() / 2;
    // The point just behind the given text on the first line. It holds for text that starts at the
    // left edge of the body and has not wrapped yet.
    const auto after = [&](const QString &text) {
        return QPoint(body.left() + metrics.horizontalAdvance(text), line);
    };

    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(body.left() + 1, line));
    // Built by hand so that it carries the left button as held down, which makes it a drag. The
    // button that caused the event is NoButton, as a move has none.
    QMouseEvent drag(QEvent::MouseMove, after("Please restart"),
                     viewport->mapToGlobal(after("Please restart")), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, after("Please restart"));
    QCOMPARE(screen->selection()->selectedText(), QStringLiteral("Please restart"));
    QVERIFY(saveScreenShot(h.window.get(),
                           QStringLiteral("settings-support-selected-%1").arg(dark ? "dark" : "light")));
    list->setFocus();
    QTest::keySequence(list, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Please restart"));

    // "Please res" ends inside "restart", so the double click has to widen to the whole word on
    // both sides.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, after("Please res"));
    QCOMPARE(screen->selection()->selectedText(), QStringLiteral("restart"));
    // The pointer over a body is a text beam.
    QTest::mouseMove(viewport, after("Please res"));
    QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);

    // A press beside the bubble clears the selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 4, line));
    QVERIFY(screen->selection()->selectedText().isEmpty());
    // The press still leaves this message current, and the Copy below depends on that.
    QCOMPARE(list->currentIndex(), staff);
    QTest::keySequence(list, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), answer);
}

void TestSettingsHelp::supportInputCap_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("units");
    // The cap counts perceived characters. A flag is two code points and four UTF-16 units, and
    // the family is three emoji held together by joiners, eight units in all. Counting QChars
    // would keep far fewer of them or cut one in half.
    QTest::newRow("letters") << "a" << 4001;
    QTest::newRow("flags (two code points each)") << "🇳🇴" << 4003;
    QTest::newRow("family (one perceived character)") << "👨‍👩‍👧" << 4002;
    QTest::newRow("under the cap") << "é" << 12;
}

void TestSettingsHelp::supportInputCap()
{
    QFETCH(QString, unit);
    QFETCH(int, units);
    const QString capped = SupportScreen::capped(unit.repeated(units), SupportScreen::kMaxQuestion);
    // Expects whole units up to the cap, or the text unchanged when it is shorter, as with the 12
    // in the last row. The int() is there because std::min needs both arguments to be of one type.
    QCOMPARE(capped, unit.repeated(std::min(units, int(SupportScreen::kMaxQuestion))));
}

void TestSettingsHelp::screenshots()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
    SettingsHarness h;
    QVERIFY(h.start({"u1"}, QSize(width, 900)));

    h.fake->help = helpWith(sampleFaq());
    auto *faq = h.show(new FaqScreen());
    QVERIFY(waitLoaded(faq));
    // Opened through the model, so no click positions have to be worked out while the rows grow.
    // Both answers are open in the picture.
    faq->model()->toggle(1);
    faq->model()->toggle(0);
    QVERIFY(saveScreenShot(h.window.get(), "settings-faq-" + suffix));
    h.navigator->pop();
    // A document without the faq key gives the empty state, and the text in place of a list
    // further down gives the error state.
    h.fake->help = QJsonObject{};
    faq = h.show(new FaqScreen());
    QVERIFY(waitLoaded(faq));
    QVERIFY(saveScreenShot(h.window.get(), "settings-faq-empty-" + suffix));
    h.navigator->pop();
    h.fake->help = QJsonObject{{"faq", "broken"}};
    faq = h.show(new FaqScreen());
    QVERIFY(waitLoaded(faq));
    QVERIFY(saveScreenShot(h.window.get(), "settings-faq-error-" + suffix));
    h.navigator->pop();

    auto *empty = h.show(new SupportScreen());
    QVERIFY(waitLoaded(empty));
    QVERIFY(saveScreenShot(h.window.get(), "settings-support-empty-" + suffix));
    h.navigator->pop();
    for (int i = 0; i < 30; ++i) {
        // Odd numbers are staff and even ones the user, fifteen messages each, in turn.
        const bool staff = i % 2;
        h.fake->supportMessages.append(FakeSettings::supportMessage(
            QStringLiteral("s%1").arg(i), staff ? "staff" : "user",
            staff ? QStringLiteral(
                        "Thanks for writing. We looked at your account and the chat is archived, not "
                        "deleted — swipe the list down to see Archived Chats. 🙂")
                  : QStringLiteral("Question %1: where did my chat with Ann Lee 🌿 go? "
                                   "Averyveryveryverylongwordwithoutanyspacesatallthatmustbreak")
                        .arg(i),
            QDateTime::currentDateTimeUtc().addSecs(-3600 * (30 - i) * 7)));
    }
    auto *support = h.show(new SupportScreen());
    QVERIFY(waitLoaded(support));
    // Left unsent, so the picture also shows a filled input field.
    support->input()->setPlainText(QStringLiteral("A question that I am still writing…"));
    QVERIFY(saveScreenShot(h.window.get(), "settings-support-" + suffix));
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestSettingsHelp)
#include "tst_settings_help.moc"
