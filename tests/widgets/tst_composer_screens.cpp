// The composer drawn offscreen in the states a person meets (empty, with
// formatting, replying, editing, suggestions open, slow mode, the emoji
// panel), light and dark, wide and narrow, into the screens folder; and the
// keyboard path through its controls.
#include "ScreenShot.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/LinkPreviewChip.h"
#include "features/composer/LongMessageDialog.h"
#include "features/composer/MentionSuggestions.h"
#include "features/composer/ScheduledBanner.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The one message the reply, edit and keyboard cases share. It is read from JSON, so it holds what
// these seven keys give it and no author name; whoever quotes it passes the name separately, as
// replyAuthorName or as an argument of replyTo().
Message replyMessage()
{
    return Message::fromJson(JsonValue::fromQt(
        QJsonObject{{"id", "m1"},
                    {"chat_id", "c1"},
                    {"sender_id", "u2"},
                    {"sequence", 1},
                    {"type", "text"},
                    {"body", "Could you bring the long cable and the spare batteries for the camera? 📷"},
                    {"created_at", "2026-12-01T10:00:00Z"}}));
}

// A page like the conversation's bottom: the banner and the composer on the
// thread's background.
struct Page {
    // The order of the members matters: page and controller are built first because the
    // initialiser list hands their addresses to the banner and the composer. Those two are raw
    // pointers without a delete, since page is their parent and takes them down with it.
    QWidget page;
    EntityTextController controller;
    ScheduledBanner *banner;
    ChatComposer *composer;

    Page() : banner(new ScheduledBanner(&page)), composer(new ChatComposer(&controller, &page))
    {
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes index 0 of the column and pushes the rest to the bottom. Tests that
        // call insertWidget(1, ...) count on this: their widget lands below the stretch and above
        // the banner.
        column->addStretch();
        column->addWidget(banner);
        column->addWidget(composer);
        page.setAutoFillBackground(true);
    }
};

} // namespace

// QtTest runs the private slots one after another in a single process. Widgets are built anew in
// each test, but the theme belongs to the whole process, so a test that switches it sets Light
// again at its end.
class TestComposerScreens : public QObject {
    Q_OBJECT
private slots:
    void screens();
    void keyboardReachesEveryControl();
    void longMessageFileNameIsLabelledAndTakenWhole();
    void escapeClosesTheReplyBeforeThePanel();
    void linkChipFollowsTheTheme();
    void openPanelFollowsTheRights();
};

// Two themes by two widths give four rounds of nine pictures each. Every state builds its own Page
// in its own block, so no text, reply or open panel carries over from one picture to the next.
void TestComposerScreens::screens()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // Applied before any Page of the round exists, so the widgets are created in the theme
        // they are drawn in. Following a switch on a living widget is tested by
        // linkChipFollowsTheTheme().
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;
        for (const int width : {720, 380}) {
            // The two parts end the file name: the first state at 380 in the dark theme is saved
            // as composer-empty-narrow-dark.
            const QString size = width > 500 ? u"-wide"_s : u"-narrow"_s;
            // Each screen shows the part it is drawn for.
            const auto shoot = [&](Page &p, const QString &name, const QString &part, int height = 200) {
                // The size is set before show(), so the first layout already has the tested width.
                // States that put something above the field or open the panel pass a larger height
                // than the default 200.
                p.page.resize(width, height);
                p.page.show();
                // A failed check in this lambda returns from the lambda alone: the test is marked
                // as failed, but screens() carries on with the line after the call.
                QVERIFY(saveScreenShot(&p.page, u"composer-"_s + name + size + theme));
                QVERIFY2(showsChild(&p.page, part), qPrintable(name + u": no "_s + part));
            };
            {
                Page p;
                shoot(p, u"empty"_s, u"composer-field"_s);
                // Neither a reply nor an edit was set, so the strip above the field has to stay
                // away.
                QVERIFY(!showsChild(&p.page, u"composer-context"_s));
            }
            {
                Page p;
                const QString text = u"Meet at the north gate at 9:30, bring the tickets and read the plan: "
                                     "https://example.com/trip — spoiler: there is cake 🎂"_s;
                // Offsets are found by searching the text, so they stay right when the sentence is
                // reworded: "the north gate" starts at 8, after "Meet at ". A part that is not in
                // the text would give -1.
                const auto at = [&](const QString &part) { return qint64(text.indexOf(part)); };
                const QString link = u"https://example.com/trip"_s;
                // The lengths, unlike the offsets, are mostly written by hand and must match their
                // part: "the north gate" is 3 + 1 + 5 + 1 + 4 = 14 units, "there is cake" is 5 + 1
                // + 2 + 1 + 4 = 13.
                p.controller.setWithEntities(
                    text, {{.type = "bold", .offset = at(u"the north gate"_s), .length = 14},
                           {.type = "code", .offset = at(u"bring"_s), .length = 5},
                           {.type = "italic", .offset = at(u"tickets"_s), .length = 7},
                           {.type = "text_link", .offset = at(link), .length = link.size(), .url = link},
                           {.type = "spoiler", .offset = at(u"there is cake"_s), .length = 13}});
                ComposerInputs in;
                in.hasContent = true;
                p.composer->setInputs(in);
                shoot(p, u"formatting"_s, u"send-button"_s);
                // Formatting may change how the text looks but not its characters, so the field
                // gives back exactly what went in, emoji included.
                QCOMPARE(p.composer->field()->toPlainText(), text);
            }
            {
                Page p;
                ComposerInputs in;
                in.replyTo = replyMessage();
                in.replyAuthorName = u"Amélie Dubois 🌸"_s;
                in.hasContent = true;
                p.controller.setWithEntities(u"Sure, both are in my bag"_s);
                p.composer->setInputs(in);
                shoot(p, u"reply"_s, u"reply-bar-name"_s);
                // This pointer is used again after the next setInputs(), so the strip must update
                // its label in place. If it were rebuilt for each new reply, the pointer would be
                // left dangling.
                auto *name = p.page.findChild<ElidedLabel *>(u"reply-bar-name"_s);
                QVERIFY(name);
                QVERIFY(name->text().contains(u"Amélie Dubois 🌸"_s));
                // A name longer than the row is cut on its one line; a
                // photo without a caption is quoted by its kind.
                in.replyAuthorName = u"Amélie Dubois-Fontaine de la Tour d'Auvergne et de Saint-Rémy 🌸"_s;
                // This message has no body at all, so the strip has only the type "image" to make
                // a quote from; the label "Photo" is looked for below.
                in.replyTo =
                    Message::fromJson(JsonValue::fromQt(QJsonObject{{"id", "m2"},
                                                                    {"chat_id", "c1"},
                                                                    {"sender_id", "u2"},
                                                                    {"sequence", 2},
                                                                    {"type", "image"},
                                                                    {"created_at", "2026-12-01T10:00:00Z"}}));
                p.composer->setInputs(in);
                shoot(p, u"reply-long-name"_s, u"reply-bar-name"_s);
                // Whole where it fits, cut where it does not.
                QCOMPARE(name->text().endsWith(u"…"_s), width < 500);
                // The label's right edge, in page coordinates, may not pass the page's width. A
                // label that insisted on room for its full text would widen the row and fail here
                // at 380.
                QVERIFY(name->mapTo(&p.page, QPoint(name->width(), 0)).x() <= width);
                // fullText() holds the whole line at both widths, even where text() has just been
                // found to end in an ellipsis.
                QCOMPARE(name->fullText(), u"Reply to "_s + *in.replyAuthorName);
                const auto texts =
                    p.page.findChild<QWidget *>(u"composer-context"_s)->findChildren<ElidedLabel *>();
                // The quote is searched for by its text among all the elided labels of the strip,
                // so its place among them does not matter.
                QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const ElidedLabel *label) {
                    return label->fullText() == u"Photo"_s;
                }));
                // The reply is taken out before the edit goes in, so the next picture shows the
                // strip for editing alone.
                in.replyTo.reset();
                in.editing = replyMessage();
                p.composer->setInputs(in);
                shoot(p, u"edit"_s, u"composer-context"_s);
            }
            {
                Page p;
                p.controller.setWithEntities(u"I love"_s);
                // The member lookup answers with an empty list, so no mention rows can come up
                // beside the emoji. The object is declared after p and therefore destroyed before
                // it, while the controller it points to still lives.
                MentionSuggestions mentions(
                    &p.controller, [](QString) -> QCoro::Task<QList<GroupMember>> { co_return {}; },
                    std::nullopt);
                ComposerInputs in;
                in.hasContent = true;
                p.composer->setInputs(in);
                shoot(p, u"emoji-suggestions"_s, u"emoji-suggestions"_s, 240);
                // A card in the surface colour, apart from the page behind it.
                const QWidget *strip = p.page.findChild<QWidget *>(u"emoji-suggestions"_s);
                const QImage drawn = p.page.grab().toImage();
                // The grabbed image is measured in device pixels and the widget in logical ones.
                // At a ratio of 2 the point (100, 50) is found at pixel (200, 100), hence the
                // multiplication before the colour is read.
                const qreal ratio = drawn.devicePixelRatio();
                // A point 12 px in from the right end, at half height, where the card itself is
                // expected rather than an emoji.
                const QPoint inside = strip->mapTo(&p.page, QPoint(strip->width() - 12, strip->height() / 2));
                QCOMPARE(drawn.pixelColor(inside * ratio), colors().surface);
                // Keeps the check above meaningful: if both colours were the same, a strip without
                // any card would pass it too.
                QVERIFY(colors().surface != colors().background);
            }
            {
                // Members to mention: the name over the username.
                Page p;
                // Unlike in the emoji case, this object is a widget in the page. The page is its
                // parent and deletes it.
                auto *mentions = new MentionSuggestions(
                    &p.controller,
                    [](QString) -> QCoro::Task<QList<GroupMember>> {
                        co_return QList<GroupMember>{
                            {.user = {.id = u"u5"_s, .displayName = u"Annabel Łukasiewicz-Ó'Brien 🌿"_s}},
                            {.user = {.id = u"u6"_s, .username = u"andy"_s, .displayName = u"Andy"_s}}};
                    },
                    std::nullopt, &p.page);
                static_cast<QVBoxLayout *>(p.page.layout())->insertWidget(1, mentions);
                p.controller.setWithEntities(u"Ask @an"_s);
                // Position 7 is the end of "Ask @an", so the caret is collapsed right behind the
                // query "an".
                p.controller.setSelection(7, 7);
                // The lookup is a coroutine and the rows come up after its answer, so the test
                // waits for one of them before taking the picture; u6 is waited for here and
                // shoot() then asks for u5.
                QVERIFY(QTest::qWaitFor([&] { return showsChild(&p.page, u"mention-u6"_s); }, 3000));
                shoot(p, u"mention-rows"_s, u"mention-u5"_s, 260);
            }
            {
                Page p;
                ComposerInputs in;
                in.hasContent = true;
                // Slow mode with 74 seconds (1 min 14 s) left and a scheduled message share one
                // picture, as the banner stands right above the composer.
                in.slowModeLeft = std::chrono::seconds(74);
                p.controller.setWithEntities(u"Next round of questions"_s);
                p.composer->setInputs(in);
                ScheduledMessage entry;
                entry.id = u"s1"_s;
                entry.type = u"text"_s;
                entry.body = u"Reminder: the bus leaves from the main square at eight"_s;
                // A QDateTime made from a date and a time is in local time, so it reads 14:07 on a
                // machine in any time zone.
                entry.sendAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7));
                p.banner->setEntries({entry});
                shoot(p, u"slow-mode-scheduled"_s, u"scheduled-s1"_s, 260);
            }
            {
                Page p;
                p.composer->openPanel();
                shoot(p, u"panel"_s, u"composer-panel"_s, 420);
                // The panel stands in the theme's panel colour, apart from the page.
                const auto *hint = p.page.findChild<QLabel *>(u"emoji-recent-hint"_s);
                QVERIFY(hint && hint->isVisible());
                const QImage drawn = p.page.grab().toImage();
                // Two pixels in from the label's corner, which has to be clear of the hint's
                // letters for the colour to be the panel's own.
                const QPoint corner = hint->mapTo(&p.page, QPoint(2, 2));
                QCOMPARE(drawn.pixelColor(corner * drawn.devicePixelRatio()), colors().surface);
            }
        }
    }
    // The theme outlives this test, so the following ones would otherwise start in Dark.
    AppTheme::instance().apply(Brightness::Light);
}

void TestComposerScreens::keyboardReachesEveryControl()
{
    Page p;
    ComposerInputs in;
    in.hasContent = true;
    // Attaching has to be allowed and a reply has to be open, or the attach button and the strip's
    // close button, both expected below, would have no reason to be there.
    in.canAttach = true;
    in.replyTo = replyMessage();
    p.composer->setInputs(in);
    p.page.resize(600, 200);
    p.page.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // walk can start only after this.
    QVERIFY(QTest::qWaitForWindowActive(&p.page));
    p.composer->field()->setFocus();
    QStringList names;
    // Eight stops for five expected names leave room for other controls in between. The order is
    // not checked, only that each name turns up and that every stop has an accessible name.
    for (int i = 0; i < 8; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(!focused->accessibleName().isEmpty(), qPrintable(focused->objectName()));
        names.append(focused->objectName());
        // Tab also goes to the message field, which must let it move the focus. If it typed a tab
        // instead, the list would hold nothing but the field.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const QString &name : {u"composer-field"_s, u"composer-attach"_s, u"send-button"_s,
                                u"composer-panel-button"_s, u"composer-context-close"_s})
        QVERIFY2(names.contains(name), qPrintable(names.join(u", ")));
    // Space on the send button sends; the panel opens from its button, and
    // Escape in the field or in the panel goes to the conversation, which
    // decides what it closes.
    QSignalSpy send(p.composer, &ChatComposer::sendRequested);
    QSignalSpy escape(p.composer, &ChatComposer::escapePressed);
    QTest::keyClick(p.composer->findChild<QToolButton *>("send-button"), Qt::Key_Space);
    QCOMPARE(send.size(), 1);
    QTest::keyClick(p.composer->findChild<QToolButton *>("composer-panel-button"), Qt::Key_Space);
    QVERIFY(p.composer->panelOpen());
    QTest::keyClick(p.composer->field(), Qt::Key_Escape);
    QCOMPARE(escape.size(), 1);
    // The Escape above was sent to the field directly and did not move the focus, which went into
    // the panel when its button opened it.
    QWidget *inPanel = QApplication::focusWidget();
    QVERIFY(inPanel && p.composer->findChild<ComposerPanel *>()->isAncestorOf(inPanel));
    QTest::keyClick(inPanel, Qt::Key_Escape);
    QCOMPARE(escape.size(), 2);
    // Two Escapes have been reported and the panel is still open: ChatComposer only emits the
    // signal. The closing is tested with ConversationComposer in the next test.
    QVERIFY(p.composer->panelOpen());
}

// Escape in a conversation unwinds the reply first; its last step, leaving,
// closes the open panel instead, from the field and from inside the panel
// alike. The strip's close button closes the strip alone.
void TestComposerScreens::escapeClosesTheReplyBeforeThePanel()
{
    QWidget page;
    // The first three arguments are null; replying, opening the panel and Escape are run here
    // without them.
    auto *conversation = new ConversationComposer(nullptr, nullptr, nullptr, u"c1"_s, std::nullopt, &page);
    auto *column = new QVBoxLayout(&page);
    column->addStretch();
    column->addWidget(conversation);
    page.resize(600, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    ChatComposer *composer = conversation->composer();
    const auto strip = [&] { return showsChild(&page, u"composer-context"_s); };

    conversation->replyTo(replyMessage(), u"Ann"_s, Qt::darkGreen);
    composer->openPanel();
    // Both have to be there at once, or the order in which they close would prove nothing.
    QVERIFY(strip() && composer->inlinePanelShown());
    composer->findChild<QToolButton *>(u"composer-context-close"_s)->click();
    QVERIFY(!strip());
    QVERIFY(composer->inlinePanelShown());

    for (const bool fromPanel : {false, true}) {
        conversation->replyTo(replyMessage(), u"Ann"_s, Qt::darkGreen);
        composer->openPanel();
        // The target is looked up again for each key, because closing the strip or the panel can
        // move the focus to another widget.
        const auto target = [&]() -> QWidget * {
            return fromPanel ? QApplication::focusWidget() : composer->field();
        };
        // In the second round the focus must already be inside the panel, or the keys would test
        // the field twice.
        QVERIFY(!fromPanel || composer->findChild<ComposerPanel *>()->isAncestorOf(target()));
        // Escape held down: its repeats close nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        // The event is built by hand since its last argument marks it as an auto-repeat, which
        // QTest::keyClick() cannot do.
        QApplication::sendEvent(target(), &repeat);
        QVERIFY(strip() && composer->inlinePanelShown());
        QTest::keyClick(target(), Qt::Key_Escape);
        QVERIFY2(!strip(), fromPanel ? "panel" : "field");
        QVERIFY(composer->inlinePanelShown());
        // The second press finds no reply left and takes the panel. Strip and panel are then both
        // closed, so the next round can open them afresh.
        QTest::keyClick(target(), Qt::Key_Escape);
        QVERIFY(!composer->inlinePanelShown());
        QVERIFY(!composer->panelOpen());
    }
}

// The chat's rights change while the inline panel is open: its tabs follow,
// the tab shown stays while it is still offered, and with nothing left to
// send the panel says so.
void TestComposerScreens::openPanelFollowsTheRights()
{
    Page p;
    p.page.resize(600, 500);
    p.page.show();
    // Each call sends a fresh ComposerInputs, so everything but these two rights is back at its
    // default.
    const auto offer = [&](bool text, bool gifs) {
        ComposerInputs in;
        in.canSendText = text;
        in.gifs = gifs;
        p.composer->setInputs(in);
    };
    const auto panel = [&] { return p.composer->findChild<ComposerPanel *>(); };
    // findChildren() returns hidden buttons as well, so an empty list means that the tab buttons
    // do not exist, not merely that they are out of sight.
    const auto bar = [&] {
        QStringList tabs;
        for (const QToolButton *button : panel()->findChildren<QToolButton *>())
            if (button->objectName().startsWith(u"panel-tab-"_s))
                tabs.append(button->text());
        return tabs;
    };
    offer(true, false);
    p.composer->openPanel();
    // With text allowed and GIFs not, Emoji is the only tab, and a single tab gets no bar. The
    // same goes for GIFs alone further down.
    QVERIFY(panel() && bar().isEmpty());
    offer(true, true);
    QCOMPARE(bar(), (QStringList{u"Emoji"_s, u"GIFs"_s}));
    QCOMPARE(panel()->currentTab(), ComposerPanel::Tab::Emoji);
    panel()->setCurrentTab(ComposerPanel::Tab::Gifs);
    const GifTab *gifs = panel()->gifTab();
    QVERIFY(gifs);
    offer(false, true);
    QVERIFY(bar().isEmpty());
    QCOMPARE(panel()->currentTab(), ComposerPanel::Tab::Gifs);
    // The same object as before: losing the right to write text must not rebuild the GIF tab in
    // use.
    QCOMPARE(panel()->gifTab(), gifs);
    offer(true, false);
    QCOMPARE(panel()->currentTab(), ComposerPanel::Tab::Emoji);
    // GIFs are withdrawn, so their tab is deleted and the panel falls back to Emoji. The pointer
    // kept above must not be followed from here on.
    QVERIFY(!panel()->gifTab());
    QVERIFY(showsChild(&p.page, u"emoji-tab"_s));
    offer(false, false);
    const auto texts = panel()->findChildren<QLabel *>();
    // Visibility is asked too, because a hidden label with this text would also be found.
    QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const QLabel *label) {
        return label->isVisible() && label->text() == u"You can't send messages here."_s;
    }));
}

// The link chip made in one theme follows a switch to the other: its icon
// and title take the new accent. Drawn in both, with a link too long for it.
void TestComposerScreens::linkChipFollowsTheTheme()
{
    AppTheme::instance().apply(Brightness::Light);
    Page p;
    auto *chip = new LinkPreviewChip(&p.controller, &p.page);
    static_cast<QVBoxLayout *>(p.page.layout())->insertWidget(1, chip);
    p.controller.setWithEntities(u"See https://example.com/a/rather/long/path/to/the/page/"
                                 "that/goes/on/and/on/until/it/no/longer/fits?query=1 tonight"_s);
    // A pixmap keeps the colours it was painted with, so the icon has to be painted again when the
    // theme changes. One pixel of exactly the accent colour is enough, as smoothed edges are
    // blends of it.
    const auto hasAccent = [&] {
        const auto *label = chip->findChild<QLabel *>(u"link-preview-icon"_s);
        if (!label)
            return false;
        const QImage icon = label->pixmap().toImage();
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y) == colors().accent)
                    return true;
        return false;
    };
    // The same chip goes through both rounds. The Light round confirms the starting state, the
    // Dark round that the switch reached it.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        p.page.resize(380, 220);
        p.page.show();
        QVERIFY(showsChild(&p.page, u"link-preview-chip"_s));
        QVERIFY(hasAccent());
        const auto *link = chip->findChild<ElidedLabel *>();
        QVERIFY(link);
        QVERIFY(link->text().endsWith(u"…"_s));
        QVERIFY(link->width() < p.page.width());
        QVERIFY(saveScreenShot(&p.page, u"composer-link-chip-narrow"_s +
                                            (brightness == Brightness::Light ? u"-light"_s : u"-dark"_s)));
    }
    AppTheme::instance().apply(Brightness::Light);
}

// The long-message dialog's name field says what it is above it, and a
// click takes the whole name to be typed over.
void TestComposerScreens::longMessageFileNameIsLabelledAndTakenWhole()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        // The last argument comes back in the label "Split into 4 messages" checked below.
        LongMessageDialog dialog(12345, true, 4);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *field = dialog.findChild<QLineEdit *>(u"long-message-file-name"_s);
        QVERIFY(field);
        auto *label = dialog.findChild<QLabel *>(u"long-message-file-name-label"_s);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), u"File name"_s);
        // The buddy ties the label to the field itself, beyond merely standing above it.
        QCOMPARE(label->buddy(), field);
        QCOMPARE(field->accessibleName(), u"File name"_s);
        // The answers in their order: Cancel, Split, Send as file.
        QStringList order;
        QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
        // findChildren() lists the buttons in the order of the object tree, so they are sorted by
        // x to get the order on screen. This needs the layout to be done, hence the wait for the
        // window above.
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        for (QPushButton *button : buttons)
            order.append(button->text());
        QCOMPARE(order, (QStringList{u"Cancel"_s, u"Split into 4 messages"_s, u"Send as file"_s}));
        // With nothing selected and the caret at 2, the selection found afterwards can only come
        // from the click.
        field->deselect();
        field->setCursorPosition(2);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
        QTRY_COMPARE(field->selectedText(), u"Message"_s);
        QVERIFY(saveScreenShot(&dialog, u"composer-long-message"_s +
                                            (brightness == Brightness::Light ? u"-light"_s : u"-dark"_s)));
    }
    AppTheme::instance().apply(Brightness::Light);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestComposerScreens)
#include "tst_composer_screens.moc"
