// The screens of the message actions drawn offscreen with realistic data in
// both themes into the screens folder: the message menu on each kind of
// message, the reaction picker, the delete dialogs, the message info screen,
// the selection bar, the chat picker, the report form, the wallpaper picker
// the link QR dialog, the request bar, a file's info sheet, the storage-full
// dialog and the painted wallpapers;
// and the keyboard path through the menu and the report form.
#include "FakeResponse.h"
#include "FakeServer.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "SingleClickStyle.h"
#include "TestUtil.h"
#include "core/text/EmojiGroups.h"
#include "features/actions/ChatPicker.h"
#include "features/actions/ChatWallpaper.h"
#include "features/actions/DeleteDialogs.h"
#include "features/actions/FileActions.h"
#include "features/actions/LinkQrDialog.h"
#include "features/actions/MediaInfoSheet.h"
#include "features/actions/MessageActions.h"
#include "features/actions/MessageInfoScreen.h"
#include "features/actions/MessageMenu.h"
#include "features/actions/MessageRequestBar.h"
#include "features/actions/ReactionPicker.h"
#include "features/actions/ReportScreen.h"
#include "features/actions/SelectionBar.h"
#include "features/actions/WallpaperSheet.h"
#include "features/composer/EmojiPickerView.h"
#include "features/composer/EmojiSearchPicker.h"
#include "features/viewers/ViewerSpinner.h"
#include "models/EmojiPickerModel.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/popup/WindowShadows.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonArray>
#include <QtCore/QMap>
#include <QtCore/QScopeGuard>
#include <QtCore/QStringListModel>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

Message message(const QJsonObject &extra)
{
    QJsonObject json{{"id", "m1"},
                     {"chat_id", "c1"},
                     {"sender_id", "u2"},
                     {"sequence", 1},
                     {"type", "text"},
                     {"body", "Tickets are at https://example.org/trip 🎟️"},
                     {"created_at", "2026-03-01T10:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return Message::fromQt(json);
}

Chat chat(const QJsonObject &extra = {})
{
    QJsonObject json{{"id", "c1"},
                     {"type", "group"},
                     {"name", "Weekend climbing crew 🧗 and friends of friends"},
                     {"last_sequence", 0},
                     {"unread_count", 0},
                     {"created_at", "2026-01-01T00:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return Chat::fromQt(json);
}

bool save(QWidget *widget, const QString &name, const QString &theme,
          ScreenMotion motion = ScreenMotion::Settles)
{
    widget->show();
    return saveScreenShot(widget, u"actions-"_s + name + theme, motion);
}

} // namespace

class TestActionScreens : public QObject {
    Q_OBJECT
private slots:
    void screens();
    void keyboardPaths();
    void requestBarWrapsWhenNarrow();
    void reactionPickerByKeyboard();
    void emojiGridChoosesOnceOnASingleClick();
    void menuScrollsWhenCapped();
    void menuPanelIsRaisedAndKeepsItsWidth();
    void menuWithoutACompositorIsItsPanel();
    void wallpaperBlursAtItsDrawnSize();
    void wallpaperStandsStillWhileRowsScroll();
    void wallpaperContainedPhotoIsKeyed();
};

void TestActionScreens::screens()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;

        // The menu on each kind of message.
        const QJsonObject photo{{"type", "image"},
                                {"body", "Sunset from the ridge"},
                                {"media", QJsonObject{{"id", "md1"},
                                                      {"status", "ready"},
                                                      {"url", "https://example.org/p.jpg"},
                                                      {"mime_type", "image/jpeg"},
                                                      {"file_size", 180000},
                                                      {"created_at", "2026-01-01T00:00:00Z"}}}};
        const QList<std::pair<QString, MessageActions::MenuInputs>> menus{
            {u"menu-their-text"_s,
             {message({}),
              chat({{"my_rights", QJsonObject{{"delete_messages", true}}}}),
              u"u1"_s,
              {},
              {},
              false,
              u"Amélie Dubois 🌸"_s}},
            {u"menu-own-text"_s,
             {message({{"sender_id", "u1"}, {"pinned_at", "2026-03-01T10:00:00Z"}, {"starred", true}}),
              chat({{"type", "direct"}}), u"u1"_s}},
            {u"menu-photo"_s, {message(photo), chat(), u"u1"_s}},
            {u"menu-own-photo"_s, {message(photo), chat(), u"u2"_s, {}, {}, true, u"Amélie Dubois 🌸"_s}},
            {u"menu-protected"_s,
             {message({}), chat({{"protected_content", true}, {"my_role", "member"}}), u"u1"_s}},
            {u"menu-service-chat"_s, {message({}), chat({{"is_service", true}}), u"u1"_s}},
        };
        for (const auto &[name, inputs] : menus) {
            MessageMenu menu(MessageActions::menuFor(inputs), nullptr);
            menu.setPanelWidth(220);
            QVERIFY(save(&menu, name, theme));
            menu.close();
        }

        // The reaction picker: on its empty recent tab, on a category, and
        // searching.
        ReactionPicker picker(nullptr);
        QVERIFY(save(&picker, u"reaction-picker"_s, theme));
        picker.picker()->showCategory(1);
        QVERIFY(save(&picker, u"reaction-picker-smileys"_s, theme));
        picker.setSearching(true);
        picker.searchPicker()->field()->setText(u"heart"_s);
        QVERIFY(!picker.searchPicker()->shown().isEmpty());
        QVERIFY(save(&picker, u"reaction-picker-search"_s, theme));

        std::unique_ptr<QDialog> both(
            DeleteDialogs::messagesDialog(nullptr, 1, u"Delete for everyone"_s, false));
        QVERIFY(save(both.get(), u"delete-dialog"_s, theme));
        std::unique_ptr<QDialog> mineOnly(DeleteDialogs::messagesDialog(nullptr, 3, std::nullopt, false));
        QVERIFY(save(mineOnly.get(), u"delete-dialog-for-me"_s, theme));

        MessageInfoScreen info(nullptr, chat({{"type", "direct"}}),
                               message({{"sender_id", "u1"}, {"edited_at", "2026-03-01T10:05:00Z"}}), true);
        info.resize(420, 360);
        QVERIFY(save(&info, u"message-info"_s, theme));
        // Without a store the readers stay on their way: the spinner shows.
        info.load();
        QVERIFY(info.findChild<ViewerSpinner *>(u"message-info-loading"_s));
        QVERIFY(save(&info, u"message-info-loading"_s, theme, ScreenMotion::KeepsMoving));

        QWidget barPage;
        auto *bar = new SelectionBar(&barPage);
        bar->set(3, false, true);
        bar->setGeometry(0, 0, 420, 52);
        barPage.resize(420, 52);
        barPage.setAutoFillBackground(true);
        QVERIFY(save(&barPage, u"selection-bar"_s, theme));
        QCOMPARE(bar->title(), u"3 selected"_s);

        const QList<Chat> chats{
            chat({{"id", "c2"}, {"type", "group"}, {"name", "Family 🏡"}}),
            chat({{"id", "c3"},
                  {"type", "direct"},
                  {"peer", QJsonObject{{"id", "u3"}, {"display_name", "Marie-Christine Lefèvre-Dubois"}}}}),
            chat({{"id", "c4"},
                  {"type", "channel"},
                  {"name", "Climbing news and route conditions in the Alps"}}),
        };
        ChatPicker chatPicker(nullptr, u"Forward to…"_s, chats);
        chatPicker.resize(400, 520);
        QVERIFY(save(&chatPicker, u"chat-picker"_s, theme));
        chatPicker.search()->setText(u"team"_s);
        QCOMPARE(chatPicker.shownIds(), QStringList{});
        QVERIFY(save(&chatPicker, u"chat-picker-empty"_s, theme));

        ReportScreen report(u"Report message"_s,
                            [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; });
        report.resize(420, 760);
        report.chooseReason(u"other"_s);
        report.setComment(u"They keep sending the same link to everyone in the group."_s);
        QVERIFY(save(&report, u"report-form"_s, theme));

        std::unique_ptr<SheetDialog> wallpapers(WallpaperSheet::sheet(nullptr, u"dusk"_s, false));
        QVERIFY(save(wallpapers.get(), u"wallpaper-picker"_s, theme));

        std::unique_ptr<QDialog> qr(LinkQrDialog::build(
            nullptr, u"https://kestrano.app/join/climbing-crew-weekend-2026-with-a-rather-long-invite-code"_s,
            u"Invite QR code"_s));
        QVERIFY(save(qr.get(), u"link-qr"_s, theme));

        // A received document's info, narrow and wide; the own photo's with
        // its cloud copy being looked up and "Seen by".
        const Message document = message(
            {{"type", "file"},
             {"body", ""},
             {"media", QJsonObject{{"id", "md2"},
                                   {"status", "ready"},
                                   {"url", "https://example.org/d.pdf"},
                                   {"mime_type", "application/pdf"},
                                   {"file_name", "Route topo for the north face — final version (2).pdf"},
                                   {"file_size", 2400000},
                                   {"created_at", "2026-01-01T00:00:00Z"}}}});
        for (const int width : {360, 560}) {
            MediaInfoSheet sheet(nullptr, nullptr, document, false, {}, u"Amélie Dubois 🌸"_s);
            sheet.resize(width, sheet.sizeHint().height());
            QVERIFY(save(&sheet, u"media-info-"_s + QString::number(width), theme));
        }
        MediaInfoSheet own(
            nullptr, nullptr, message(photo), true, [] {}, u"You"_s);
        own.resize(400, own.sizeHint().height());
        // Without a store its cloud copy stays being looked up, under a running bar.
        QVERIFY(save(&own, u"media-info-own"_s, theme, ScreenMotion::KeepsMoving));

        auto showFull = FileActions::showStorageFullDialog(
            nullptr, QJsonObject{{"used", 5368709120.0}, {"limit", 5368709120.0}});
        QDialog *full = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"storage-full-dialog"_s && w->isVisible())
                full = qobject_cast<QDialog *>(w);
        QVERIFY(full);
        QVERIFY(save(full, u"storage-full"_s, theme));
        full->reject();

        // The painted wallpapers, narrow and wide.
        QImage photoImage(640, 480, QImage::Format_RGB32);
        {
            QPainter p(&photoImage);
            QLinearGradient sky(0, 0, 0, 480);
            sky.setColorAt(0, QColor(0xF5, 0x9E, 0x0B));
            sky.setColorAt(1, QColor(0x7C, 0x3A, 0xED));
            p.fillRect(photoImage.rect(), sky);
            p.setBrush(QColor(0x1E, 0x29, 0x3B));
            p.setPen(Qt::NoPen);
            p.drawPolygon(QPolygon(
                {QPoint(0, 480), QPoint(220, 200), QPoint(380, 330), QPoint(640, 150), QPoint(640, 480)}));
        }
        for (const QSize size : {QSize(360, 640), QSize(900, 560)}) {
            const QString shape = size.width() < size.height() ? u"-narrow"_s : u"-wide"_s;
            QImage doodle(size, QImage::Format_ARGB32_Premultiplied);
            QPainter dp(&doodle);
            ChatWallpaper::paintDoodle(dp, size, ChatWallpaper::doodleColors(brightness, colors()));
            dp.end();
            QVERIFY(
                doodle.save(screenShotFolder() + u"/actions-wallpaper-doodle"_s + shape + theme + u".png"_s));
            QImage photoWall(size, QImage::Format_ARGB32_Premultiplied);
            photoWall.fill(Qt::black);
            QPainter pp(&photoWall);
            ChatWallpaper::paintPhoto(pp, size, photoImage);
            pp.end();
            QVERIFY(photoWall.save(screenShotFolder() + u"/actions-wallpaper-photo"_s + shape + theme +
                                   u".png"_s));
        }

        QWidget requestPage;
        auto *requestBar =
            new MessageRequestBar(true, true, QStringLiteral("Jonathan Archibald Worthington"), &requestPage);
        requestBar->setGeometry(0, 0, 420, 110);
        requestPage.resize(420, 110);
        QVERIFY(save(&requestPage, u"request-bar"_s, theme));
        // A narrow conversation: the buttons take a second line.
        QWidget narrowPage;
        auto *narrowBar = new MessageRequestBar(false, false, u"Weekend hikers 🥾"_s, &narrowPage);
        narrowBar->setGeometry(0, 0, 240, narrowBar->heightForWidth(240));
        narrowPage.resize(240, narrowBar->height());
        QVERIFY(save(&narrowPage, u"request-bar-narrow"_s, theme));
    }
    AppTheme::instance().apply(Brightness::Light);
}

// The request bar's buttons keep their size: on a narrow conversation they
// wrap to further centred lines instead of being squeezed or cut off.
void TestActionScreens::requestBarWrapsWhenNarrow()
{
    for (const int width : {600, 230}) {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        auto *bar = new MessageRequestBar(true, true, u"Jonathan Archibald Worthington"_s, &page);
        column->addWidget(bar);
        page.resize(width, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(bar->width(), width);
        QMap<int, QList<QRect>> lines; // by top edge, left to right
        for (const char *name : {"request-block", "request-report", "request-delete", "request-accept"}) {
            auto *button = bar->findChild<QPushButton *>(QString::fromLatin1(name));
            QVERIFY(button);
            QCOMPARE(button->size(), button->sizeHint());
            QVERIFY2(bar->rect().contains(button->geometry()), name);
            lines[button->y()].append(button->geometry());
        }
        QCOMPARE(lines.size() > 1, width < 400);
        for (const QList<QRect> &line : std::as_const(lines)) {
            for (qsizetype i = 1; i < line.size(); ++i)
                QCOMPARE(line[i].left() - line[i - 1].right() - 1, 8);
            QVERIFY(qAbs(line.first().left() - (bar->width() - 1 - line.last().right())) <= 1);
        }
    }
}

void TestActionScreens::keyboardPaths()
{
    // Every menu item and the reactions take the focus and carry a name.
    MessageMenu menu(MessageActions::menuFor({message({}), chat(), u"u1"_s}), nullptr);
    for (QToolButton *button : menu.findChildren<QToolButton *>()) {
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QVERIFY(!button->accessibleName().isEmpty());
    }
    // Enter on a focused item closes the menu with its code.
    menu.show();
    auto *reply = menu.findChild<QToolButton *>(u"reply"_s);
    reply->setFocus();
    QTest::keyClick(reply, Qt::Key_Space);
    QCOMPARE(menu.chosen().value_or(QString()), u"reply"_s);

    // "Copy link" puts the link on the clipboard and closes the dialog.
    std::unique_ptr<QDialog> qr(
        LinkQrDialog::build(nullptr, u"https://kestrano.app/u/ann"_s, u"Your profile code"_s));
    qr->show();
    qr->findChild<QPushButton *>(u"link-qr-copy"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"https://kestrano.app/u/ann"_s);
    QVERIFY(!qr->isVisible());
    // A link with no place to break still wraps inside the code's width,
    // and the code keeps its size.
    std::unique_ptr<QDialog> token(LinkQrDialog::build(
        nullptr, u"https://kestrano.app/join/"_s + QString(120, u'k'), u"Invite QR code"_s));
    token->show();
    auto *column = token->findChild<QTextEdit *>(u"link-qr-text"_s);
    QVERIFY(column);
    QCOMPARE(column->width(), 216);
    QVERIFY(column->document()->idealWidth() <= 216);
    QVERIFY(column->height() >= 3 * column->fontMetrics().height());
    QCOMPARE(token->findChild<QLabel *>(u"link-qr-code"_s)->size(), QSize(216, 216));

    // The report form: no comment field before a reason; the 951st
    // character is not taken.
    ReportScreen report(u"Report message"_s,
                        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; });
    QVERIFY(!report.findChild<QPlainTextEdit *>(u"report-comment"_s));
    report.chooseReason(u"spam"_s);
    auto *comment = report.findChild<QPlainTextEdit *>(u"report-comment"_s);
    QVERIFY(comment);
    comment->setPlainText(QString(951, QLatin1Char('x')));
    QCOMPARE(comment->toPlainText().size(), 950);
    QVERIFY(report.readyToSend());
}

// On a desktop set to open items with one click, a click on an emoji in the
// composer's grid inserts it once, not twice.
void TestActionScreens::emojiGridChoosesOnceOnASingleClick()
{
    const SingleClickDesktop singleClick;
    EmojiPickerView view(EmojiPickerView::Options{}, {});
    view.resize(360, 320);
    view.show();
    view.showCategory(1);
    QSignalSpy chosen(&view, &EmojiPickerView::chosen);
    const QModelIndex first = view.model()->index(0);
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, view.grid()->visualRect(first).center());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), first.data(EmojiPickerModel::EmojiRole).toString());
}

// The reaction picker opens on the recent emoji ("No Recents" at first),
// its categories are checkable tabs, the keyboard chooses from the grid, skin
// tones come from the bar or the menu key on an emoji, and the search swaps
// in and out of the grid.
void TestActionScreens::reactionPickerByKeyboard()
{
    EmojiPickerView::setPreferredTone(0);
    const auto reset = qScopeGuard([] { EmojiPickerView::setPreferredTone(0); });
    QVERIFY(ReactionPicker::recents().isEmpty());
    const auto menu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    const auto toneAction = [&](int tone) {
        QMenu *tones = menu();
        return tones ? tones->actions().value(tone) : nullptr;
    };
    {
        ReactionPicker picker(nullptr);
        picker.show();
        EmojiPickerView *view = picker.picker();
        QCOMPARE(view->model()->category(), 0);
        auto *hint = view->findChild<QLabel *>(u"emoji-recent-hint"_s);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), u"No Recents"_s);
        QVERIFY(!view->findChild<QToolButton *>(u"emoji-backspace"_s));
        // A category is a tab that says whether it is the one shown.
        auto *smileys = view->findChild<QToolButton *>(u"emoji-category-1"_s);
        smileys->setFocus();
        QTest::keyClick(smileys, Qt::Key_Space);
        QCOMPARE(view->model()->category(), 1);
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(smileys);
        QVERIFY(tab->state().checkable && tab->state().checked);
        QVERIFY(!tab->text(QAccessible::Name).isEmpty());
        // Enter on the emoji the keyboard is on chooses it.
        const QModelIndex first = view->model()->index(0);
        view->grid()->setFocus();
        view->grid()->setCurrentIndex(first);
        QTest::keyClick(view->grid(), Qt::Key_Return);
        QCOMPARE(picker.chosen(), first.data(EmojiPickerModel::EmojiRole).toString());
        QVERIFY(!picker.isVisible());
    }
    QCOMPARE(ReactionPicker::recents().size(), 1);
    {
        ReactionPicker picker(nullptr);
        picker.show();
        EmojiPickerView *view = picker.picker();
        // The recent tab now holds the emoji chosen last time.
        QCOMPARE(view->model()->rowCount(), 1);
        QVERIFY(view->grid()->isVisible());
        // The bar's tone button sets the tone the emoji come in.
        view->showCategory(2);
        const QString wave = view->model()->index(0).data(EmojiPickerModel::BaseEmojiRole).toString();
        view->findChild<QToolButton *>(u"emoji-tone"_s)->click();
        QTRY_VERIFY(toneAction(4));
        toneAction(4)->trigger();
        QCOMPARE(EmojiPickerView::preferredTone(), 4);
        QCOMPARE(view->model()->index(0).data(EmojiPickerModel::EmojiRole).toString(),
                 EmojiGroups::toned(wave, 4));
        if (QMenu *open = menu())
            open->close();
        // The menu key on an emoji offers its forms; one chosen is the reaction.
        view->grid()->setCurrentIndex(view->model()->index(0));
        const QPoint at = view->grid()->visualRect(view->model()->index(0)).center();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, at, view->grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->grid()->viewport(), &key);
        QTRY_VERIFY(toneAction(2));
        toneAction(2)->trigger();
        QCOMPARE(picker.chosen(), EmojiGroups::toned(wave, 2));
    }
    {
        ReactionPicker picker(nullptr);
        picker.show();
        auto *search = picker.findChild<QToolButton *>(u"reaction-picker-search-button"_s);
        QCOMPARE(search->accessibleName(), u"Search"_s);
        QTest::keyClick(search, Qt::Key_Space);
        QVERIFY(picker.searching());
        QCOMPARE(search->accessibleName(), u"Back to emoji"_s);
        QLineEdit *field = picker.searchPicker()->field();
        QCOMPARE(field->placeholderText(), u"Search"_s);
        QTest::keyClicks(field, u"red heart"_s);
        QCOMPARE(picker.searchPicker()->shown().value(0), u"❤️"_s);
        // Escape leaves the search, not the picker.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!picker.searching());
        QVERIFY(picker.isVisible());
        QVERIFY(field->text().isEmpty());
        picker.setSearching(true);
        QTest::keyClicks(field, u"red heart"_s);
        QListWidget *results = picker.searchPicker()->results();
        results->setFocus();
        results->setCurrentRow(0);
        QTest::keyClick(results, Qt::Key_Return);
        QCOMPARE(picker.chosen(), u"❤️"_s);
        QCOMPARE(ReactionPicker::recents().first(), u"❤️"_s);
    }
}

// The quick reactions are large; a menu capped to a short window keeps
// every item within reach by scrolling.
// Where no compositor shows see-through windows, the menu is its panel
// alone (its shadow margin would be black); elsewhere the whole window shows.
void TestActionScreens::menuWithoutACompositorIsItsPanel()
{
    const auto desktop = qScopeGuard([] { WindowShadows::setOverride(std::nullopt); });
    for (const bool compositor : {false, true}) {
        WindowShadows::setOverride(compositor);
        MessageMenu menu(MessageActions::menuFor({message({{"sender_id", "u1"}}), chat(), u"u1"_s}), nullptr);
        menu.setPanelWidth(220);
        menu.show();
        if (compositor) {
            QVERIFY(menu.mask().isEmpty());
            continue;
        }
        QCOMPARE(menu.mask().boundingRect(), menu.panel()->geometry());
        QVERIFY(!menu.mask().contains(QPoint(0, 0)));
        QVERIFY(menu.mask().contains(menu.panel()->geometry().center()));
    }
}

void TestActionScreens::menuScrollsWhenCapped()
{
    MessageMenu menu(MessageActions::menuFor({message({{"sender_id", "u1"}}), chat(), u"u1"_s}), nullptr);
    menu.setPanelWidth(220);
    auto *reaction = menu.findChild<QToolButton *>(u"reaction-0"_s);
    QVERIFY(reaction);
    reaction->ensurePolished();
    QCOMPARE(reaction->font().pixelSize(), 26);
    auto *items = menu.findChild<QScrollArea *>(u"message-menu-items"_s);
    QVERIFY(items);
    QFrame *panel = menu.panel();
    const int full = panel->height();
    // Uncapped, nothing scrolls.
    menu.show();
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(items->verticalScrollBar()->maximum(), 0);
    menu.capHeight(full / 2);
    QCOMPARE(panel->height(), full / 2);
    QCOMPARE(menu.height(), full / 2 + 2 * MessageMenu::kShadow);
    QTRY_VERIFY(items->verticalScrollBar()->maximum() > 0);
    // Tabbing to the last item brings it into view.
    const QList<QToolButton *> buttons = items->widget()->findChildren<QToolButton *>();
    QToolButton *last = buttons.last();
    QVERIFY(last->mapTo(items->viewport(), QPoint(0, last->height())).y() > items->viewport()->height());
    QToolButton *before = buttons.at(buttons.size() - 2);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(last->hasFocus());
    QTRY_VERIFY(last->mapTo(items->viewport(), QPoint(0, last->height())).y() <= items->viewport()->height());
    // A cap above the menu's height changes nothing.
    MessageMenu roomy(MessageActions::menuFor({message({}), chat(), u"u1"_s}), nullptr);
    roomy.setPanelWidth(220);
    const int height = roomy.panel()->height();
    roomy.capHeight(height + 100);
    QCOMPARE(roomy.panel()->height(), height);
    menu.close();
}

// The panel stands above the window on its shadow, with rounded corners;
// a sender's name too long for it ends in "…" and keeps its whole text for
// the screen reader and the tooltip.
void TestActionScreens::menuPanelIsRaisedAndKeepsItsWidth()
{
    MessageActions::MenuInputs inputs{message({}),
                                      chat({{"my_rights", QJsonObject{{"delete_messages", true}}}}), u"u1"_s};
    inputs.senderLabel = u"Maximiliane Theodora von Hohenzollern-Sigmaringen"_s;
    MessageMenu menu(MessageActions::menuFor(inputs), nullptr);
    menu.setPanelWidth(220);
    QFrame *panel = menu.panel();
    QCOMPARE(panel->width(), 220);
    QCOMPARE(panel->pos(), QPoint(MessageMenu::kShadow, MessageMenu::kShadow));
    const QImage image = menu.grab().toImage();
    const QRect p = panel->geometry();
    QCOMPARE(qAlpha(image.pixel(p.center())), 255);
    // The window's corner is clear, the shadow falls below the panel, and
    // the panel's own corner is cut round.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QVERIFY(qAlpha(image.pixel(p.center().x(), p.bottom() + 3)) > 0);
    QVERIFY(qAlpha(image.pixel(p.topLeft())) < 255);

    auto *deleteAll = panel->findChild<QToolButton *>(u"delete-all-from"_s);
    QVERIFY(deleteAll);
    const QString whole = u"Delete all from "_s + inputs.senderLabel;
    QCOMPARE(deleteAll->accessibleName(), whole);
    QCOMPARE(deleteAll->toolTip(), whole);
    QVERIFY(deleteAll->text().endsWith(u'…'));
    QVERIFY(deleteAll->sizeHint().width() <= 220);
    // Every icon of the panel is 18 px, the reactions' "+" too.
    for (QToolButton *button : panel->findChildren<QToolButton *>()) {
        if (!button->icon().isNull())
            QCOMPARE(button->iconSize(), QSize(18, 18));
    }
    QVERIFY(panel->findChild<QToolButton *>(u"reaction-more"_s));
    // The "+" lies past the panel's edge: a plain wheel turns the row
    // sideways to reach it, and the other way back.
    auto *row = panel->findChild<QScrollArea *>(u"reaction-row"_s);
    QVERIFY(row);
    QScrollBar *sideways = row->horizontalScrollBar();
    QVERIFY(sideways->maximum() > 0);
    const auto turn = [row](int delta) {
        const QPointF at = row->viewport()->rect().center();
        QWheelEvent wheel(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(row->viewport(), &wheel);
    };
    turn(-120);
    QVERIFY(sideways->value() > 0);
    turn(120);
    QCOMPARE(sideways->value(), 0);
    // A label that fits is shown whole, without a tooltip.
    auto *reply = panel->findChild<QToolButton *>(u"reply"_s);
    QCOMPARE(reply->text(), u"Reply"_s);
    QVERIFY(reply->toolTip().isEmpty());
}

// The copy behind a contained photo is blurred by 30 where it is drawn: an
// edge between two colours fades over about a hundred pixels of the window,
// not over the whole copy.
void TestActionScreens::wallpaperBlursAtItsDrawnSize()
{
    QImage backdrop(64, 64, QImage::Format_RGB32);
    backdrop.fill(Qt::blue);
    {
        QPainter p(&backdrop);
        p.fillRect(QRect(0, 0, 16, 64), Qt::red);
    }
    QImage photo(100, 100, QImage::Format_RGB32);
    photo.fill(Qt::white);
    const QSize size(1200, 400); // the copy covers 1200 × 1200; its edge stands at x = 300
    QImage wall(size, QImage::Format_RGB32);
    wall.fill(Qt::black);
    {
        QPainter p(&wall);
        ChatWallpaper::paintPhoto(p, size, photo, backdrop);
    }
    // The contained photo takes the middle 400; the sides show the copy.
    const auto at = [&](int x) { return wall.pixelColor(x, 200); };
    QVERIFY2(at(60).red() > 4 * at(60).blue(), "red well left of the edge");
    QVERIFY2(at(390).blue() > 2 * at(390).red(), "blue well right of the edge");
    QVERIFY(std::abs(at(300).red() - at(300).blue()) < 30);                  // half and half at the edge
    QVERIFY(at(240).red() > at(300).red() && at(300).red() > at(360).red()); // a gradual fade
    QCOMPARE(at(600), QColor(Qt::white));
}

// Rows scrolled by pixel over the doodle: after every scroll the viewport
// holds the wallpaper as it stands still, not its pixels moved with the rows.
void TestActionScreens::wallpaperStandsStillWhileRowsScroll()
{
    class Clear : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
        QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {10, 50}; }
    };
    // The wallpaper is painted on the column that holds the list; the list
    // lets it through and its rows move over it.
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 40, 0, 0);
    auto *view = new QListView(&column);
    layout->addWidget(view);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setItemDelegate(new Clear(view));
    QStringListModel model(QStringList(200, QString()));
    view->setModel(&model);
    auto *wallpaper = new ChatWallpaper(&column, nullptr);
    ChatWallpaper::showThrough(view);
    QCOMPARE(wallpaper->kind(), ChatWallpaper::Kind::Doodle);
    column.resize(300, 440);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QImage whole(column.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&whole);
        ChatWallpaper::paintDoodle(p, whole.size(),
                                   ChatWallpaper::doodleColors(AppTheme::instance().brightness(), colors()));
    }
    const QRect under(view->viewport()->mapTo(&column, QPoint(0, 0)), view->viewport()->size());
    const QImage expected = whole.copy(under).convertToFormat(QImage::Format_RGB32);
    // What the window really holds (its backing store), not a fresh render.
    const auto shown = [&] {
        return column.screen()
            ->grabWindow(column.winId(), under.x(), under.y(), under.width(), under.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    view->viewport()->installEventFilter(&paints);
    QTRY_COMPARE(shown(), expected);
    for (const int value : {37, 110, 96, 600, 0}) {
        const int before = paints.count;
        view->verticalScrollBar()->setValue(value);
        QTRY_VERIFY(paints.count > before);
        QCoreApplication::processEvents();
        QCOMPARE(shown(), expected);
    }
}

// A chat's photo in a wide window stands whole over its blurred copy: that
// place is keyed "wallpaper-contained"; in a narrow one the photo covers all.
void TestActionScreens::wallpaperContainedPhotoIsKeyed()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.route("GET", "/wall", FakeResponse::raw(200, pngBytes(QSize(300, 200), Qt::red), "image/png"));
    QWidget column;
    column.resize(900, 500);
    auto *wallpaper = new ChatWallpaper(&column, nullptr);
    wallpaper->setChat(chat({{"wallpaper_url", server.origin() + "/wall"}}));
    QCOMPARE(wallpaper->kind(), ChatWallpaper::Kind::Photo);
    column.show();
    auto *contained = column.findChild<QWidget *>(u"wallpaper-contained"_s);
    QVERIFY(contained);
    QTRY_VERIFY(contained->isVisible());
    // 3 : 2 in 900 × 500: the full height, 750 wide, in the middle.
    const QRect place = contained->geometry();
    QCOMPARE(place.height(), column.height());
    QVERIFY(std::abs(place.width() - 750) <= 1);
    QVERIFY(std::abs(place.center().x() - column.width() / 2) <= 1);
    column.resize(400, 600);
    QTRY_VERIFY(!contained->isVisible());
}

QTEST_MAIN(TestActionScreens)
#include "tst_action_screens.moc"
