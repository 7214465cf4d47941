// What painted rows give assistive tools and the keyboard: the discovery
// list's rows (painted by the channel row delegate) expose their "Join" as
// an action and a child button that click where the delegate hit-tests
// "Join"; Tab walks into the row's button with a ring drawn around it and
// Enter presses it; a section heading of the secret chats list is a heading
// with its text and no action; rows follow the model's changes; a checkable
// tab toggled by a tool acts as a click; a part scrolled out of view is not
// showing; sticker tiles are buttons named by their emoji under heading
// titles; under the passcode lock no row is listed or read.
#include "ScreenShot.h"
#include "app/ThreadHarness.h"
#include "core/AppLock.h"
#include "features/actions/ThreadActions.h"
#include "features/channels/ChannelRowDelegate.h"
#include "features/home/ChatListView.h"
#include "features/secret/SecretListDelegate.h"
#include "features/stickers/StickerGridView.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "models/DiscoverChannelsModel.h"
#include "models/ListHeadingModel.h"
#include "widgets/access/AccessFactory.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

namespace {

DiscoverChannel channel(const QString &id, const QString &name, bool member)
{
    DiscoverChannel c;
    c.id = id;
    c.name = name;
    c.description = u"Maps and walks 🥾"_s;
    c.subscriberCount = 1204;
    c.isMember = member;
    return c;
}

// The discovery list as its screen builds it, shown.
struct Discovery {
    QWidget window;
    ChatListView *view = new ChatListView(&window);
    DiscoverChannelsModel model;
    ChannelRowDelegate *delegate = new ChannelRowDelegate(view);

    Discovery()
    {
        view->setItemDelegate(delegate);
        view->setModel(&model);
        model.setChannels({channel(u"c1"_s, u"Weekend Hikes of the Northern Ridge"_s, false),
                           channel(u"c2"_s, u"Kestrel Watch"_s, true)});
        view->resize(480, 400);
        window.resize(480, 400);
        window.show();
    }
    QAccessibleInterface *list() const { return QAccessible::queryAccessibleInterface(view); }
    // Where the delegate answers a point of row 0 with its action button.
    bool onAction(const QPoint &at) const
    {
        const QModelIndex first = model.index(0);
        return delegate->hitAt(view->visualRect(first), first, at) == ChannelRowDelegate::Hit::Action;
    }
};

// The points at which the viewport is clicked.
class Clicks : public QObject {
public:
    explicit Clicks(QWidget *viewport) { viewport->installEventFilter(this); }
    QList<QPoint> released;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            released.append(static_cast<QMouseEvent *>(event)->position().toPoint());
        return false;
    }
};

} // namespace

class TestPaintedRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppTheme::instance().apply(Brightness::Light);
        AccessFactory::install();
    }
    void rowsExposeTheirButtonsAsActionsAndChildren();
    void tabWalksIntoTheRowsButtonsWithARing();
    void headingsAreHeadingsWithoutActions();
    void rowsFollowTheModel();
    void aToggledTabActsAsAClick();
    void theThreadsLoadOlderIsOffered();
    void theThreadsCallAndServiceLinesAreRead();
    void selectedMessagesAreCheckedRows();
    void partsOutOfViewAreNotShowing();
    void stickerTilesAreButtonsUnderHeadings();
    void nothingIsReadUnderTheLock();
};

void TestPaintedRows::rowsExposeTheirButtonsAsActionsAndChildren()
{
    Discovery d;
    QVERIFY(QTest::qWaitForWindowExposed(&d.window));
    QAccessibleInterface *list = d.list();
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 2);

    QAccessibleInterface *join = list->child(0);
    QCOMPARE(join->role(), QAccessible::ListItem);
    QVERIFY(join->text(QAccessible::Name).startsWith(u"Weekend Hikes of the Northern Ridge, "_s));
    QCOMPARE(list->indexOfChild(join), 0);
    QCOMPARE(join->parent(), list);
    QCOMPARE(join->actionInterface()->actionNames(),
             (QStringList{QAccessibleActionInterface::pressAction(), u"Join"_s}));
    QCOMPARE(join->childCount(), 1);
    QAccessibleInterface *button = join->child(0);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), u"Join"_s);
    QCOMPARE(button->parent(), join);
    QVERIFY(join->rect().contains(button->rect()));
    // A member's row has no button: only the row's own press.
    QCOMPARE(list->child(1)->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    QCOMPARE(list->child(1)->childCount(), 0);

    // Both ways of pressing "Join" click where the delegate answers "Join";
    // the row's press clicks the row away from it. Each opens the row.
    QSignalSpy opened(d.view, &ChatListView::rowOpened);
    Clicks clicks(d.view->viewport());
    join->actionInterface()->doAction(u"Join"_s);
    QTRY_COMPARE(opened.size(), 1);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(opened.size(), 2);
    join->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(opened.size(), 3);
    QCOMPARE(clicks.released.size(), 3);
    QVERIFY(d.onAction(clicks.released.at(0)));
    QVERIFY(d.onAction(clicks.released.at(1)));
    QVERIFY(!d.onAction(clicks.released.at(2)));
    for (const QList<QVariant> &args : std::as_const(opened))
        QCOMPARE(args.at(0).toModelIndex().row(), 0);
}

void TestPaintedRows::tabWalksIntoTheRowsButtonsWithARing()
{
    Discovery d;
    QVERIFY(QTest::qWaitForWindowActive(&d.window));
    d.view->setFocus();
    d.view->setCurrentIndex(d.model.index(0));
    PaintedRows *rows = PaintedRows::of(d.view);
    QVERIFY(rows);
    QCOMPARE(rows->focusedPart(), -1);

    const auto ringShown = [&] {
        const QImage shot = d.view->viewport()->grab().toImage();
        const QRect join = rows->partsOf(d.model.index(0)).at(0).rect;
        // The ring runs 2 pixels outside the button: its left edge, midway down.
        const QColor at = shot.pixelColor(join.left() - 2, join.center().y());
        return at == colors().accent;
    };
    QVERIFY(!ringShown());
    QTest::keyClick(d.view, Qt::Key_Tab);
    QCOMPARE(rows->focusedPart(), 0);
    QVERIFY(d.view->hasFocus());
    QTRY_VERIFY(ringShown());
    for (const bool dark : {true, false}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QTRY_VERIFY(ringShown());
        QVERIFY(saveScreenShot(&d.window, dark ? u"painted-row-focus-dark"_s : u"painted-row-focus-light"_s));
    }

    QSignalSpy opened(d.view, &ChatListView::rowOpened);
    Clicks clicks(d.view->viewport());
    QTest::keyClick(d.view, Qt::Key_Return);
    QCOMPARE(opened.size(), 1);
    QVERIFY(d.onAction(clicks.released.value(0)));

    // Shift+Tab goes back to the row; Tab past the last button leaves it.
    QTest::keyClick(d.view, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(rows->focusedPart(), -1);
    QVERIFY(d.view->hasFocus());
    QTest::keyClick(d.view, Qt::Key_Tab);
    QCOMPARE(rows->focusedPart(), 0);
    QTest::keyClick(d.view, Qt::Key_Tab);
    QCOMPARE(rows->focusedPart(), -1);
    // Another row drops the button's focus (and its ring).
    QTest::keyClick(d.view, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(d.view, Qt::Key_Tab);
    QCOMPARE(rows->focusedPart(), 0);
    d.view->setCurrentIndex(d.model.index(1));
    QCOMPARE(rows->focusedPart(), -1);
    QTRY_VERIFY(!ringShown());
}

void TestPaintedRows::headingsAreHeadingsWithoutActions()
{
    QWidget window;
    auto *view = new ChatListView(&window);
    view->setItemDelegate(new SecretListDelegate(view));
    ListHeadingModel heading(u"Requests"_s);
    heading.setShown(true);
    view->setModel(&heading);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view)->child(0);
    QVERIFY(row);
    QCOMPARE(row->role(), QAccessible::Heading);
    QCOMPARE(row->text(QAccessible::Name), u"Requests"_s);
    QVERIFY(row->actionInterface()->actionNames().isEmpty());
    QVERIFY(!row->state().focusable);
}

void TestPaintedRows::rowsFollowTheModel()
{
    Discovery d;
    QVERIFY(QTest::qWaitForWindowExposed(&d.window));
    QAccessibleInterface *list = d.list();
    QAccessibleInterface *second = list->child(1);
    QVERIFY(second->text(QAccessible::Name).startsWith(u"Kestrel Watch"_s));
    // A reset: the old rows are gone from the tree, the new ones are read.
    d.model.setChannels({channel(u"c3"_s, u"Owl Night Walks"_s, false)});
    QCOMPARE(list->childCount(), 1);
    QAccessibleInterface *fresh = list->child(0);
    QVERIFY(fresh->text(QAccessible::Name).startsWith(u"Owl Night Walks"_s));
    QCOMPARE(list->indexOfChild(fresh), 0);
    QVERIFY(!list->child(1));
    // The same row asked again is the same item (tools hold on to it).
    QCOMPARE(list->child(0), fresh);
}

void TestPaintedRows::aToggledTabActsAsAClick()
{
    QWidget window;
    auto *tab = new QToolButton(&window);
    tab->setText(u"Stickers"_s);
    tab->setCheckable(true);
    CheckButtonAccessible::adopt(tab, true);
    int clicked = 0;
    connect(tab, &QToolButton::clicked, tab, [&] { ++clicked; });
    window.show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tab);
    QCOMPARE(iface->role(), QAccessible::PageTab);
    QCOMPARE(iface->text(QAccessible::Name), u"Stickers"_s);
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);
    for (const QString &action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        QVERIFY(iface->actionInterface()->actionNames().contains(action));
        const int before = clicked;
        iface->actionInterface()->doAction(action);
        QTRY_COMPARE(clicked, before + 1);
        QCOMPARE(iface->state().checked, before == 0);
    }
    // Two clicks: checked, then not.
    QTRY_VERIFY(!iface->state().checked);
    tab->setEnabled(false);
    QVERIFY(!iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
}

void TestPaintedRows::theThreadsLoadOlderIsOffered()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone", {}, "bob"});
    const QString chat = c.addGroupChat("Team", {"u1", "u2"}, "team");
    for (int i = 1; i < 120; ++i)
        c.addMessage(chat, "u2", QStringLiteral("message %1").arg(i));
    // The user's own last message: all is read, the thread opens at its bottom.
    c.addMessage(chat, "u1", u"mine"_s);
    QVERIFY(h.start(1000, 700));
    QVERIFY(h.open(chat));
    // The button answers once the thread stands at its newest rows.
    QTRY_VERIFY(h.screen->positioned());
    QCOMPARE(h.model()->rowCount(), 50);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(h.view());
    QCOMPARE(list->childCount(), h.model()->rowCount());
    QAccessibleInterface *first = list->child(0);
    QVERIFY2(first->actionInterface()->actionNames() == QStringList{u"Load older messages"_s},
             qPrintable(first->actionInterface()->actionNames().join(u'|')));
    QCOMPARE(first->child(0)->role(), QAccessible::Button);

    // Pressed through the tree, as a click: the older page is asked for and
    // shown, and the button moves up to the new first row.
    QVERIFY(h.view()->rowRect(0).bottom() < 0);
    const QString path = u"/api/v1/chats/"_s + chat + u"/messages"_s;
    const qsizetype asked = h.server.requests("GET", path).size();
    const int rows = h.model()->rowCount();
    list->child(0)->actionInterface()->doAction(u"Load older messages"_s);
    QTRY_COMPARE(h.server.requests("GET", path).size(), asked + 1);
    QTRY_VERIFY(h.model()->rowCount() > rows);
    QTRY_COMPARE(h.rowsWith(TimelineRoles::LoadOlderRole), QList<int>{0});
    QCOMPARE(list->child(0)->actionInterface()->actionNames(), QStringList{u"Load older messages"_s});
}

void TestPaintedRows::theThreadsCallAndServiceLinesAreRead()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone 🚲", {}, "bob"});
    const QString chat = c.addDirectChat("u1", "u2", "d1");
    c.addMessage(chat, "u2", "before the call");
    const QJsonObject missed{{"call_id", "k1"}, {"call_type", "video"}, {"outcome", "missed"}};
    const QString call =
        c.addMessage(chat, "u2", {}, {{"type", "call"}, {"call", missed}}).value("id").toString();
    const QJsonObject joined{{"action", "member_joined"}, {"actor_id", "u2"}};
    const QString service =
        c.addMessage(chat, "u2", {}, {{"type", "service"}, {"service", joined}}).value("id").toString();
    QVERIFY(h.start(900, 700));
    QVERIFY(h.open(chat));
    QTRY_VERIFY(h.screen->positioned());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(h.view());
    const auto childTexts = [](QAccessibleInterface *row) {
        QList<std::pair<QAccessible::Role, QString>> texts;
        for (int i = 0; i < row->childCount(); ++i)
            texts.append({row->child(i)->role(), row->child(i)->text(QAccessible::Name)});
        return texts;
    };

    // The service line's sentence is its row's text; its one action is the
    // delete a right click or a long press on it asks for.
    QAccessibleInterface *line = list->child(h.model()->rowOf(service));
    const auto lineTexts = childTexts(line);
    QCOMPARE(lineTexts.size(), 2);
    QCOMPARE(lineTexts.first().first, QAccessible::StaticText);
    QVERIFY2(lineTexts.first().second.endsWith(u" joined the group"_s), qPrintable(lineTexts.first().second));
    QCOMPARE(lineTexts.last(), std::make_pair(QAccessible::Button, u"Delete"_s));

    // The call line is one button named by its title and ". Call back",
    // which does what a click on the call does.
    const QString callBackName = u"Missed video call. Call back"_s;
    QAccessibleInterface *entry = list->child(h.model()->rowOf(call));
    const auto entryTexts = childTexts(entry);
    QCOMPARE(entryTexts.size(), 1);
    QCOMPARE(entryTexts.at(0), std::pair(QAccessible::Button, callBackName));
    QVERIFY(entry->actionInterface()->actionNames().contains(callBackName));
    auto *delegate = qobject_cast<MessageBubbleDelegate *>(h.view()->itemDelegate());
    QVERIFY(delegate);
    QSignalSpy callBack(delegate, &MessageBubbleDelegate::callBackRequested);
    entry->actionInterface()->doAction(callBackName);
    QTRY_COMPARE(callBack.size(), 1);
    QCOMPARE(callBack.first().first().toString(), u"video"_s);

    // While messages are selected the call is not offered: it reads as text.
    h.screen->actions()->toggleSelected(h.model()->messageAt(0));
    QTRY_VERIFY(
        !list->child(h.model()->rowOf(call))->actionInterface()->actionNames().contains(callBackName));
    const auto selectingTexts = childTexts(list->child(h.model()->rowOf(call)));
    QCOMPARE(selectingTexts.size(), 1);
    QCOMPARE(selectingTexts.at(0).first, QAccessible::StaticText);
    QVERIFY2(selectingTexts.at(0).second.startsWith(u"Missed video call, "_s),
             qPrintable(selectingTexts.at(0).second));
}

// While messages are selected, each message row's check mark is its checked
// state and pressing the row toggles it, as a click does; service lines and
// deleted messages carry no mark.
void TestPaintedRows::selectedMessagesAreCheckedRows()
{
    ThreadHarness h;
    FakeConversation &c = *h.conv;
    c.addUser({"u2", "Bob Stone 🚲", {}, "bob"});
    const QString chat = c.addGroupChat("Team", {"u1", "u2"}, "team");
    const QString first = c.addMessage(chat, "u2", u"first"_s).value("id").toString();
    const QString second = c.addMessage(chat, "u1", u"second"_s).value("id").toString();
    const QJsonObject joined{{"action", "member_joined"}, {"actor_id", "u2"}};
    const QString service =
        c.addMessage(chat, "u2", {}, {{"type", "service"}, {"service", joined}}).value("id").toString();
    const QString gone =
        c.addMessage(chat, "u2", {}, {{"deleted_at", "2026-12-01T10:00:00Z"}}).value("id").toString();
    QVERIFY(h.start(900, 700));
    QVERIFY(h.open(chat));
    QTRY_VERIFY(h.screen->positioned());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(h.view());
    const auto row = [&](const QString &id) { return list->child(h.model()->rowOf(id)); };
    QVERIFY(!row(first)->state().checkable);

    h.screen->actions()->toggleSelected(h.model()->messageAt(h.model()->rowOf(first)));
    QVERIFY(row(first)->state().checkable);
    QVERIFY(row(first)->state().checked);
    QVERIFY(row(second)->state().checkable);
    QVERIFY(!row(second)->state().checked);
    for (const QString &id : {service, gone})
        QVERIFY(!row(id)->state().checkable);

    // The row's press toggles it; a deleted message's placeholder takes none.
    const QString press = QAccessibleActionInterface::pressAction();
    QVERIFY(row(second)->actionInterface()->actionNames().contains(press));
    row(second)->actionInterface()->doAction(press);
    QTRY_VERIFY(row(second)->state().checked);
    QCOMPARE(h.screen->actions()->selection(), (QStringList{first, second}));
    QVERIFY(!row(gone)->actionInterface()->actionNames().contains(press));
    QTest::mouseClick(h.view()->viewport(), Qt::LeftButton, {},
                      h.view()->visualRect(h.model()->index(h.model()->rowOf(gone))).center());
    QCOMPARE(h.screen->actions()->selection(), (QStringList{first, second}));
    row(first)->actionInterface()->doAction(press);
    QTRY_VERIFY(!row(first)->state().checked);

    // Out of selection the rows have no mark to read.
    h.screen->actions()->clearSelection();
    QVERIFY(!row(second)->state().checkable);
}

void TestPaintedRows::partsOutOfViewAreNotShowing()
{
    Discovery d;
    QList<DiscoverChannel> many;
    for (int i = 0; i < 12; ++i)
        many.append(channel(u"c%1"_s.arg(i), u"Ridge walkers %1"_s.arg(i), false));
    d.model.setChannels(many);
    d.view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    d.window.resize(480, 240);
    QVERIFY(QTest::qWaitForWindowExposed(&d.window));
    PaintedRows *rows = PaintedRows::of(d.view);
    const QModelIndex first = d.model.index(0);
    const QRect row = d.view->visualRect(first);
    const QRect join = rows->partsOf(first).value(0).rect;
    QVERIFY(row.contains(join));
    QVERIFY(join.bottom() + 4 < row.bottom());
    QAccessibleInterface *list = d.list();

    struct Case {
        const char *what;
        int scroll;
        bool rowShows;
        bool joinShows;
    };
    const Case cases[] = {
        {"both in view", 0, true, true},
        // Midway between the button's lower edge and the row's.
        {"the row's lower edge only", (join.bottom() + row.bottom()) / 2 + 1, true, false},
        {"the row scrolled away", row.bottom() + 1, false, false},
    };
    for (const Case &c : cases) {
        d.view->verticalScrollBar()->setValue(c.scroll);
        QCOMPARE(d.view->verticalScrollBar()->value(), c.scroll);
        QAccessibleInterface *item = list->child(0);
        QVERIFY2(item->state().offscreen != c.rowShows, c.what);
        QVERIFY2(item->child(0)->state().offscreen != c.joinShows, c.what);
    }
}

void TestPaintedRows::stickerTilesAreButtonsUnderHeadings()
{
    const auto sticker = [](const QString &id, std::optional<QString> emoji) {
        Sticker s;
        s.id = id;
        s.packId = u"p1"_s;
        s.emoji = std::move(emoji);
        return s;
    };
    QWidget window;
    auto *grid = new StickerGridView(&window);
    grid->resize(400, 300);
    grid->setSections({{u"pack-p1"_s,
                        u"Forest friends 🌲"_s,
                        {sticker(u"s1"_s, u"🦊"_s), sticker(u"s2"_s, {})},
                        u"p1"_s}});
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    QCOMPARE(list->childCount(), 2);

    QAccessibleInterface *title = list->child(0);
    QCOMPARE(title->role(), QAccessible::Heading);
    QCOMPARE(title->text(QAccessible::Name), u"Forest friends 🌲"_s);
    QVERIFY(title->actionInterface()->actionNames().isEmpty());

    // Only the tiles act: the row offers them, not a press of its own.
    QAccessibleInterface *tiles = list->child(1);
    QCOMPARE(tiles->actionInterface()->actionNames(), (QStringList{u"🦊 sticker"_s, u"Sticker"_s}));
    QCOMPARE(tiles->childCount(), 2);
    QAccessibleInterface *fox = tiles->child(0);
    QCOMPARE(fox->role(), QAccessible::Button);
    QCOMPARE(fox->text(QAccessible::Name), u"🦊 sticker"_s);
    QCOMPARE(fox->rect(), QRect(grid->viewport()->mapToGlobal(grid->cellOf(u"s1"_s).topLeft()),
                                grid->cellOf(u"s1"_s).size()));

    QStringList tapped;
    connect(grid, &StickerGridView::stickerTapped, grid, [&](const Sticker &s) { tapped.append(s.id); });
    fox->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(tapped, QStringList{u"s1"_s});
    tiles->actionInterface()->doAction(u"Sticker"_s);
    QTRY_COMPARE(tapped, (QStringList{u"s1"_s, u"s2"_s}));

    // A grid whose taps do nothing shows its tiles without an action.
    grid->setTapsEnabled(false);
    QVERIFY(fox->state().disabled);
    QVERIFY(tiles->actionInterface()->actionNames().isEmpty());
}

void TestPaintedRows::nothingIsReadUnderTheLock()
{
    Discovery d;
    QVERIFY(QTest::qWaitForWindowExposed(&d.window));
    QAccessibleInterface *list = d.list();
    const QAccessible::Id held = QAccessible::uniqueId(list->child(0));
    const QPoint onRow = d.view->viewport()->mapToGlobal(d.view->visualRect(d.model.index(0)).center());
    QVERIFY(list->childAt(onRow.x(), onRow.y()));

    const auto unlock = qScopeGuard([] { AppLock::instance().setLocked(false); });
    AppLock::instance().setLocked(true);
    QCOMPARE(list->childCount(), 0);
    QVERIFY(!list->child(0));
    QVERIFY(!list->childAt(onRow.x(), onRow.y()));
    // A row a tool held from before the lock is gone, not left to answer.
    QVERIFY(!QAccessible::accessibleInterface(held));
    // The list still says what it is.
    QCOMPARE(list->role(), QAccessible::List);

    AppLock::instance().setLocked(false);
    QCOMPARE(list->childCount(), 2);
    QVERIFY(list->child(0)->text(QAccessible::Name).startsWith(u"Weekend Hikes of the Northern Ridge"_s));
}

QTEST_MAIN(TestPaintedRows)
#include "tst_painted_rows.moc"
