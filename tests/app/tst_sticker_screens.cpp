// The composer panel's emoji, stickers and GIF tabs, the sticker pack sheet,
// the sticker manager and the pack editor against the fake server, and their
// screens drawn in both themes, wide and narrow.
#include "AnimatedPictures.h"
#include "FakeMedia.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"

#include "core/Async.h"
#include "core/config/Preferences.h"
#include "core/text/EmojiGroups.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/GifTab.h"
#include "features/stickers/StickerActions.h"
#include "features/stickers/StickerEmojiDialog.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerManagerScreen.h"
#include "features/stickers/StickerPackEditorScreen.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/stickers/StickerPackTitleDialog.h"
#include "features/stickers/StickerPicture.h"
#include "features/stickers/StickersTab.h"
#include "models/EmojiPickerModel.h"
#include "models/GifResultsModel.h"
#include "models/StickerGridModel.h"
#include "models/StickerPackListModel.h"
#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/settings/ScreenConfig.h"
#include "services/stickers/StickersStore.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace StoreJson;
using namespace Qt::StringLiterals;

namespace {

const QList<QColor> kFrameColours{QColor(220, 40, 40), QColor(40, 180, 60), QColor(40, 80, 220)};

// The frame colour a widget shows at a point (under a hover tint, so the
// nearest that is close), or -1 for none of them.
int frameColourAt(QWidget *widget, QPoint at)
{
    const QColor shown = widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
    for (qsizetype i = 0; i < kFrameColours.size(); ++i) {
        const QColor &c = kFrameColours.at(i);
        if (std::abs(shown.red() - c.red()) + std::abs(shown.green() - c.green()) +
                std::abs(shown.blue() - c.blue()) <
            120)
            return int(i);
    }
    return -1;
}

// Watches a point until it has shown every frame colour (true), or gives up.
bool showsEveryFrame(QWidget *widget, QPoint at)
{
    QSet<int> seen;
    QDeadlineTimer deadline(10000);
    while (seen.size() < kFrameColours.size() && !deadline.hasExpired()) {
        seen.insert(frameColourAt(widget, at));
        seen.remove(-1);
        QTest::qWait(15);
    }
    return seen.size() == kFrameColours.size();
}

// Where the fake server serves pictures, so screens draw real ones; each
// harness has its own paths, as the image cache outlives a test's server.
QString g_origin;

QJsonObject stickerJson(const QString &id, const QString &packId, const QString &emoji = u"🦊"_s)
{
    return QJsonObject{{"id", id},
                       {"pack_id", packId},
                       {"emoji", emoji},
                       {"media", QJsonObject{{"id", "m-" + id},
                                             {"mime_type", "image/webp"},
                                             {"file_size", 2048},
                                             {"status", "ready"},
                                             {"url", g_origin + "/media/" + id + ".png"},
                                             {"width", 512},
                                             {"height", 512},
                                             {"created_at", "2026-12-01T10:00:00Z"}}}};
}

QJsonObject packJson(const QString &id, const QString &title, int stickers, bool mine = false,
                     bool installed = true)
{
    QJsonArray list;
    for (int i = 0; i < stickers; ++i)
        list.append(stickerJson(id + "-" + QString::number(i), id));
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"short_name", id + "_pack"},
                       {"is_mine", mine},
                       {"installed", installed},
                       {"count", stickers},
                       {"stickers", list},
                       {"link", "https://web.example/stickerpack/" + id}};
}

QJsonObject gifJson(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"preview_url", g_origin + "/gif/" + id + "-preview.png"},
                       {"url", "/gif/" + id + ".gif"},
                       {"width", 320},
                       {"height", 240},
                       {"mp4_url", "/gif/" + id + ".mp4"}};
}

QJsonArray gifs(const QString &prefix, int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(gifJson(prefix + QString::number(i)));
    return list;
}

QByteArray png(int side, QColor color = QColor(230, 120, 40), bool round = false)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(round ? QColor(Qt::transparent) : color);
    if (round) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(QPen(Qt::white, side / 24.0));
        painter.drawEllipse(QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(side * 0.3, side * 0.35, side * 0.12, side * 0.12));
        painter.drawEllipse(QRectF(side * 0.58, side * 0.35, side * 0.12, side * 0.12));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The chat store of "u1" with one direct chat, the sticker lists the server
// answers with, and a window the screens live in (with its snack bars).
struct Stickers {
    StoreEventHarness h;
    QJsonArray packs;
    QJsonArray favorites;
    std::optional<FakeResponse> listAnswer;
    QWidget window;
    SnackBarHost *snacks = nullptr;

    bool start()
    {
        if (!h.start({chat("c1", {{"type", "direct"}, {"name", "Anna Björk-Łukasiewicz 🌿"}})}))
            return false;
        h.loadWindow("c1", {});
        static int harnesses = 0;
        g_origin = h.server().origin() + u"/pics/run%1"_s.arg(++harnesses);
        // Pictures: a face per sticker, a plain colour per GIF, by the name's
        // hash; those named "anim" move through kFrameColours.
        h.server().route("GET", "/pics/*", [](const FakeRequest &r) {
            if (r.path.contains(u"anim"_s))
                return FakeResponse::raw(200, AnimatedPictures::gif(QSize(48, 48), kFrameColours, {4, 4, 4}),
                                         "image/gif");
            const int hue = int(qHash(r.path) % 360);
            if (r.path.contains(u"/gif/"_s))
                return FakeResponse::raw(200, png(120, QColor::fromHsv(hue, 120, 200)), "image/png");
            return FakeResponse::raw(200, png(96, QColor::fromHsv(hue, 160, 230), true), "image/png");
        });
        h.server().route("GET", "/api/v1/stickers", [this](const FakeRequest &) {
            if (listAnswer)
                return *listAnswer;
            return FakeResponse::data(QJsonObject{{"packs", packs}, {"favorites", favorites}});
        });
        window.resize(480, 640);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        snacks = new SnackBarHost(&window);
        window.setAutoFillBackground(true);
        return true;
    }

    StickersStore *store() const { return h.scope->stickers(); }

    template <typename W> W *show(W *widget)
    {
        window.layout()->addWidget(widget);
        window.show();
        return widget;
    }
};

QStringList texts(QWidget *root)
{
    QStringList all;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            all.append(label->text());
    return all;
}

void clickCell(StickerGridView *grid, const QString &stickerId)
{
    const QRect cell = grid->cellOf(stickerId);
    QVERIFY2(!cell.isEmpty(), qPrintable(stickerId));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// The editor's pack is served as given; its stickers are confirmed without
// an emoji and their adding waits for the test to answer. Gives that path.
QString holdUploadsTo(FakeServer &server, const QJsonObject &pack)
{
    server.route("GET", "/api/v1/stickers/packs/{id}",
                 [pack](const FakeRequest &) { return FakeResponse::data(pack); });
    const QString adding = u"/api/v1/stickers/packs/{id}/stickers"_s;
    server.route("POST", adding, FakeResponse::later());
    StickerPackEditorScreen::setAskEmoji(
        [](QWidget *, QByteArray) -> QCoro::Task<std::optional<QString>> { co_return QString(); });
    return adding;
}

// Every part the grid paints, row by row, as assistive tools read them.
QList<RowPart> gridParts(StickerGridView *grid)
{
    QList<RowPart> parts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        parts += PaintedRows::of(grid)->partsOf(grid->model()->index(row, 0));
    return parts;
}

// Whether a state's button stands in a scroll area inside `root`, so a short
// panel never cuts it off.
bool scrollsWithin(QWidget *button, QWidget *root)
{
    QWidget *holder = button;
    while (holder && !qobject_cast<QScrollArea *>(holder))
        holder = holder->parentWidget();
    return holder && root->isAncestorOf(holder);
}

QPushButton *snackAction(SnackBarHost *snacks)
{
    for (QPushButton *button : snacks->findChildren<QPushButton *>())
        if (button->isVisibleTo(snacks))
            return button;
    return nullptr;
}

} // namespace

class TestStickerScreens : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emojiData_data();
    void emojiData();
    void emojiTabTypesWithCategoriesAndTones();
    void emojiCategoriesAreLineIconsInTheThemeColours();
    void panelTabs_data();
    void panelTabs();
    void gridColumnsAndOffsets();
    void stickersTabSectionsAndStates();
    void jumpsSlideUnlessMotionIsOff();
    void loadingIsACentredSpinner();
    void jumpStripTakesAnUprightWheel();
    void stickerSentOnceFromThePanel();
    void gifSearchDebouncesDropsStaleAnswersAndPages();
    void gifSentOnceFromThePanel();
    void packSheet();
    void managerRemovesWithUndoAndCreates();
    void favouriteAndCreateTellTheirOutcome();
    void titleDialogAndEmojiRule_data();
    void titleDialogAndEmojiRule();
    void editorKeepsToTheLimitAndRereadsOnRefusal();
    void picturesAnimateOnlyWhileHovered();
    void picturesPlayInPlaceAndRenewRefusedAddresses();
    void editorShowsACellPerUpload();
    void editorAddCellLeadsTheGrid_data();
    void editorAddCellLeadsTheGrid();

    void screens_data();
    void screens();
};

void TestStickerScreens::init()
{
    // No recent stickers from an earlier run.
    std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->remove(u"recent_stickers_u1"_s);
    prefs->sync();
    ScreenConfig::write(u"emoji_recent"_s, QStringList{}, u"test"_s);
    ScreenConfig::write(u"emoji_tone"_s, QStringList{}, u"test"_s);
}

void TestStickerScreens::cleanup()
{
    StickerPackEditorScreen::setPickFiles({});
    StickerPackEditorScreen::setAskEmoji({});
    AppTheme::instance().apply(Brightness::Light);
}

void TestStickerScreens::emojiData_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no tone") << u"👋"_s << 0 << u"👋"_s;
    QTest::newRow("medium") << u"👋"_s << 3 << u"👋🏽"_s;
    // The presentation selector gives way to the tone.
    QTest::newRow("selector dropped") << u"🖐️"_s << 1 << u"🖐🏻"_s;
    QTest::newRow("joined sequence") << u"🏃‍♀️"_s << 5 << u"🏃🏿‍♀️"_s;
    QTest::newRow("out of range") << u"👋"_s << 9 << u"👋"_s;
}

void TestStickerScreens::emojiData()
{
    QFETCH(QString, emoji);
    QFETCH(int, tone);
    QFETCH(QString, expected);
    QCOMPARE(EmojiGroups::toned(emoji, tone), expected);

    const QList<EmojiGroup> &groups = EmojiGroups::all();
    QCOMPARE(groups.size(), 9);
    QCOMPARE(groups.first().title, u"Smileys & Emotion"_s);
    QCOMPARE(groups.first().emoji.first().emoji, u"😀"_s);
    QCOMPARE(groups.last().title, u"Flags"_s);
    // No tone variant is listed of its own, and every marked emoji takes all five.
    int toned = 0;
    for (const EmojiGroup &group : groups) {
        for (const GroupEmoji &entry : group.emoji) {
            QVERIFY2(!entry.emoji.contains(QString::fromUcs4(U"\U0001F3FD")), qPrintable(entry.name));
            toned += entry.takesTone;
        }
    }
    QVERIFY(toned > 200);
}

void TestStickerScreens::emojiTabTypesWithCategoriesAndTones()
{
    EntityTextController controller;
    ComposerPanel panel(&controller, true, false, false);
    panel.resize(340, 320);
    panel.show();
    // It opens on the recent category, which says what it is for while empty.
    QCOMPARE(panel.emojiModel()->category(), 0);
    QVERIFY(panel.findChild<QLabel *>(u"emoji-recent-hint"_s)->isVisible());
    QVERIFY(!panel.emojiGrid()->isVisible());

    panel.findChild<QToolButton *>(u"emoji-category-1"_s)->click();
    QVERIFY(panel.emojiGrid()->isVisible());
    QTRY_VERIFY(panel.emojiGrid()->visualRect(panel.emojiModel()->index(0)).isValid());
    QTest::mouseClick(panel.emojiGrid()->viewport(), Qt::LeftButton, {},
                      panel.emojiGrid()->visualRect(panel.emojiModel()->index(0)).center());
    QCOMPARE(controller.text(), u"😀"_s);
    QCOMPARE(ComposerPanel::recentEmoji(), QStringList{u"😀"_s});

    // A right click on an emoji that takes a tone offers its six forms; the
    // one chosen is typed and its tone kept for the whole grid.
    panel.showCategory(2);
    const QModelIndex wave = panel.emojiModel()->index(0);
    QCOMPARE(wave.data(EmojiPickerModel::BaseEmojiRole).toString(), u"👋"_s);
    const QPoint at = panel.emojiGrid()->visualRect(wave).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, panel.emojiGrid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(panel.emojiGrid()->viewport(), &menuEvent);
    auto *tones = panel.findChild<QMenu *>(u"emoji-tones"_s);
    QVERIFY(tones);
    QCOMPARE(tones->actions().size(), 6);
    tones->actions().at(4)->trigger();
    QCOMPARE(controller.text(), u"😀👋🏾"_s);
    QCOMPARE(ComposerPanel::preferredTone(), 4);
    QCOMPARE(wave.data(EmojiPickerModel::EmojiRole).toString(), u"👋🏾"_s);
    // An emoji without tones is given as it is.
    panel.showCategory(1);
    QCOMPARE(panel.emojiModel()->index(0).data(EmojiPickerModel::EmojiRole).toString(), u"😀"_s);
    // The recent row keeps what was typed, newest first.
    panel.showCategory(0);
    QCOMPARE(panel.emojiModel()->rowCount(), 2);
    QCOMPARE(panel.emojiModel()->index(0).data(EmojiPickerModel::EmojiRole).toString(), u"👋🏾"_s);
    panel.findChild<QToolButton *>(u"emoji-backspace"_s)->click();
    QCOMPARE(controller.text(), u"😀"_s);
}

// Each category's icon is a line drawing: the chosen one in the accent, the
// others in the secondary text colour, in either theme and after a switch.
void TestStickerScreens::emojiCategoriesAreLineIconsInTheThemeColours()
{
    EntityTextController controller;
    ComposerPanel panel(&controller, true, false, false);
    panel.resize(340, 320);
    panel.show();
    const auto checkInks = [&](int chosen) {
        const int categories =
            int(panel.findChildren<QToolButton *>(QRegularExpression(u"^emoji-category-\\d+$"_s)).size());
        QVERIFY(categories > 5);
        for (int category = 0; category < categories; ++category) {
            const auto *button = panel.findChild<QToolButton *>(u"emoji-category-%1"_s.arg(category));
            const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
            const int accent = pixelsOfColour(icon, icon.rect(), colors().accent);
            const int muted = pixelsOfColour(icon, icon.rect(), colors().textMuted);
            const QByteArray where = QByteArray::number(category);
            QVERIFY2(category == chosen ? accent > 0 && muted == 0 : accent == 0 && muted > 0, where);
        }
    };
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        checkInks(0);
        panel.showCategory(3);
        checkInks(3);
        panel.showCategory(0);
    }
}

void TestStickerScreens::panelTabs_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("stickers");
    QTest::addColumn<bool>("gifs");
    QTest::addColumn<QStringList>("bar");
    QTest::addColumn<int>("first");
    QTest::newRow("text only: no bar")
        << true << false << false << QStringList{} << int(ComposerPanel::Tab::Emoji);
    QTest::newRow("everything") << true << true << true << QStringList{"Emoji", "Stickers", "GIFs"}
                                << int(ComposerPanel::Tab::Emoji);
    QTest::newRow("no text") << false << true << true << QStringList{"Stickers", "GIFs"}
                             << int(ComposerPanel::Tab::Stickers);
    QTest::newRow("GIFs only") << false << false << true << QStringList{} << int(ComposerPanel::Tab::Gifs);
}

void TestStickerScreens::panelTabs()
{
    QFETCH(bool, text);
    QFETCH(bool, stickers);
    QFETCH(bool, gifs);
    QFETCH(QStringList, bar);
    QFETCH(int, first);
    Stickers s;
    QVERIFY(s.start());
    s.h.server().route("GET", "/api/v1/gifs/trending", FakeResponse::page({}));
    EntityTextController controller;
    auto *panel = s.show(new ComposerPanel(&controller, text, stickers, gifs));
    panel->setGifSearch([](QString, std::optional<QString>) -> QCoro::Task<GifPage> { co_return GifPage{}; });
    QStringList shown;
    for (QToolButton *button : panel->findChildren<QToolButton *>())
        if (button->objectName().startsWith(u"panel-tab-"_s))
            shown.append(button->text());
    QCOMPARE(shown, bar);
    QCOMPARE(int(panel->currentTab()), first);
    // A tab that is not offered cannot be made current.
    if (!stickers) {
        panel->setCurrentTab(ComposerPanel::Tab::Stickers);
        QCOMPARE(int(panel->currentTab()), first);
        QVERIFY(!panel->stickersTab());
    }
}

void TestStickerScreens::gridColumnsAndOffsets()
{
    QCOMPARE(StickerGridModel::columnsFor(300), 4);
    QCOMPARE(StickerGridModel::columnsFor(800), 10);
    QCOMPARE(StickerGridModel::columnsFor(0), 4);
    QList<Sticker> five;
    for (int i = 0; i < 5; ++i)
        five.append(Sticker{u"s%1"_s.arg(i), u"p"_s, std::nullopt, {}});
    const QList<StickerSection> sections{{u"favorites"_s, u"Favorites"_s, five, {}},
                                         {u"pack-empty"_s, u"Empty"_s, {}, u"empty"_s},
                                         {u"pack-p"_s, u"P"_s, five.mid(0, 3), u"p"_s}};
    // 304 px: four columns of 76; five stickers take two rows.
    const QMap<QString, int> offsets = StickerGridModel::sectionOffsets(sections, 304);
    QCOMPARE(offsets.value(u"favorites"_s), 0);
    QCOMPARE(offsets.value(u"pack-empty"_s), 76 * 2 + 32);
    // An empty pack still counts its header.
    QCOMPARE(offsets.value(u"pack-p"_s), 76 * 2 + 32 + 32);

    StickerGridModel model;
    model.setWidth(304);
    model.setSections(sections);
    // Header, two rows; header; header, one row.
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.stickersAt(2).size(), 1);
    QCOMPARE(model.kind(3), StickerGridModel::RowKind::Header);
    QCOMPARE(model.rowOfSection(u"pack-p"_s), 4);
}

void TestStickerScreens::stickersTabSectionsAndStates()
{
    Stickers s;
    QVERIFY(s.start());
    // Nothing at all: the empty state with "Create a pack", the strip only
    // "Manage stickers".
    auto *empty = s.show(new StickersTab(s.store(), {}));
    QTRY_VERIFY(empty->findChild<QPushButton *>(u"stickers-empty-create"_s));
    QVERIFY(empty->jumpKeys().isEmpty());
    QVERIFY(empty->findChild<QToolButton *>(u"stickers-manage"_s));
    delete empty;

    // Favourites and packs but nothing sent: no "Recently used", no clock.
    s.favorites = {stickerJson("p1-0", "p1")};
    s.packs = {packJson("p1", "Forest friends 🌲", 3), packJson("p2", "Nothing here yet", 0)};
    runSync(s.store()->refresh());
    auto *tab = s.show(new StickersTab(s.store(), {}));
    QCOMPARE(tab->jumpKeys(), (QStringList{"favorites", "pack-p1", "pack-p2"}));
    QVERIFY(!tab->findChild<QToolButton *>(u"sticker-jump-recent"_s));
    QVERIFY(tab->findChild<QToolButton *>(u"sticker-jump-pack-p2"_s));
    // An empty pack has a header and no cells.
    const StickerGridModel *model = tab->grid()->gridModel();
    const int emptyPack = model->rowOfSection(u"pack-p2"_s);
    QCOMPARE(model->kind(emptyPack), StickerGridModel::RowKind::Header);
    QCOMPARE(emptyPack, model->rowCount() - 1);
    // The same sticker in two sections is two cells, each keyed by its
    // section; the tile inside keeps the sticker's own key.
    const auto *cells = dynamic_cast<const RowPartSource *>(tab->grid()->itemDelegate());
    QVERIFY(cells);
    const auto keysOf = [&](const QString &section) {
        const QModelIndex row = model->index(model->rowOfSection(section) + 1);
        QStringList keys;
        for (const RowPart &part : cells->rowParts(tab->grid()->visualRect(row), row))
            keys.append(part.key);
        return std::pair(keys, row.data(StickerGridModel::TileKeysRole).toStringList());
    };
    QCOMPARE(keysOf(u"favorites"_s).first, QStringList{u"favorites-p1-0"_s});
    QCOMPARE(keysOf(u"favorites"_s).second, QStringList{u"sticker-p1-0"_s});
    QCOMPARE(keysOf(u"pack-p1"_s).first,
             (QStringList{u"pack-p1-p1-0"_s, u"pack-p1-p1-1"_s, u"pack-p1-p1-2"_s}));
    QCOMPARE(keysOf(u"pack-p1"_s).second.first(), u"sticker-p1-0"_s);
    delete tab;

    // A failed first load: the server's message with a retry.
    Stickers failing;
    QVERIFY(failing.start());
    failing.listAnswer = FakeResponse::error(503, "unavailable", "Stickers are resting");
    auto *broken = failing.show(new StickersTab(failing.store(), {}));
    QTRY_VERIFY(texts(broken).contains(u"Stickers are resting"_s));
    failing.listAnswer.reset();
    failing.packs = {packJson("p1", "Back again", 2)};
    auto *retry = broken->findChild<QPushButton *>();
    QVERIFY(retry);
    // Like the empty state, it stands in a scroll area.
    QVERIFY(scrollsWithin(retry, broken));
    retry->click();
    QTRY_COMPARE(broken->jumpKeys(), QStringList{"pack-p1"});
}

// While the first answer is on its way, the stickers tab, the GIF tab and the
// pack sheet show a progress indicator turning in the middle of their body
// rather than rows of a list; the tabs' stands in their scroll area.
void TestStickerScreens::loadingIsACentredSpinner()
{
    Stickers s;
    QVERIFY(s.start());
    s.listAnswer = FakeResponse::later();
    s.h.server().route("GET", "/api/v1/gifs/trending", FakeResponse::later());
    s.h.server().route("GET", "/api/v1/stickers/packs/{id}", FakeResponse::later());
    const auto checkSpinner = [](QWidget *body, bool scrolled, const QString &label) {
        LoadingState *state = nullptr;
        QTRY_VERIFY((state = body->findChild<LoadingState *>()) && state->isVisible());
        QCOMPARE(state->accessibleName(), label);
        QVERIFY(!state->findChild<SkeletonList *>());
        const auto *spinner = state->findChild<ProgressIndicator *>();
        QVERIFY(spinner && spinner->isVisible());
        QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
        QTRY_VERIFY((spinner->geometry().center() - state->rect().center()).manhattanLength() <= 2);
        QCOMPARE(scrollsWithin(const_cast<ProgressIndicator *>(spinner), body), scrolled);
    };
    EntityTextController controller;
    auto *panel = s.show(new ComposerPanel(&controller, false, true, true));
    QCOMPARE(panel->currentTab(), ComposerPanel::Tab::Stickers);
    checkSpinner(panel->stickersTab(), true, u"Loading stickers"_s);
    panel->setCurrentTab(ComposerPanel::Tab::Gifs);
    checkSpinner(panel->gifTab(), true, u"Loading GIFs"_s);

    auto *sheet = StickerPackSheet::present(&s.window, u"forest_friends"_s);
    checkSpinner(sheet, false, u"Loading sticker pack"_s);
    QCOMPARE(sheet->findChild<LoadingState *>()->height(), 160);

    // Held still, so the pictures come to rest.
    SkeletonList::setAnimationsDisabled(true);
    const auto motion = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Dark ? u"-dark"_s : u"-light"_s;
        QVERIFY(saveScreenShot(&s.window, u"sticker-panel-gifs-loading"_s + theme));
        // The box alone: the whole sheet is nearly all one colour around its
        // thin arc.
        QVERIFY(saveScreenShot(sheet->findChild<LoadingState *>(), u"sticker-pack-sheet-loading"_s + theme));
    }
    sheet->close();
}

// A strip of more packs than fit moves sideways under a plain wheel turned
// over its buttons: a step down moves it on, a step up back.
void TestStickerScreens::jumpStripTakesAnUprightWheel()
{
    Stickers s;
    QVERIFY(s.start());
    for (int i = 0; i < 12; ++i)
        s.packs.append(packJson(u"p%1"_s.arg(i), u"Pack %1"_s.arg(i), 1));
    runSync(s.store()->refresh());
    s.window.resize(300, 400);
    auto *tab = s.show(new StickersTab(s.store(), {}));
    QTRY_COMPARE(tab->jumpKeys().size(), 12);
    auto *strip = tab->findChild<QWidget *>(u"stickers-strip"_s)->findChild<QScrollArea *>();
    QVERIFY(strip);
    QScrollBar *sideways = strip->horizontalScrollBar();
    QTRY_VERIFY(sideways->maximum() > 120);
    // Over a button: a wheel the button leaves goes on to the strip's viewport.
    QWidget *viewport = strip->viewport();
    auto *button = tab->findChild<QToolButton *>(u"sticker-jump-pack-p1"_s);
    const auto turn = [viewport, button](int dy) {
        const QPointF at = button->mapTo(viewport, QPointF(button->rect().center()));
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    turn(-120);
    QCOMPARE(sideways->value(), 120);
    turn(120);
    QCOMPARE(sideways->value(), 0);
}

// A jump glides to its section over a quarter second; with motion turned
// down the section is there at once.
void TestStickerScreens::jumpsSlideUnlessMotionIsOff()
{
    Stickers s;
    QVERIFY(s.start());
    s.packs = {packJson("p1", "Forest friends 🌲", 60), packJson("p2", "Sea", 4), packJson("p3", "Hills", 40)};
    runSync(s.store()->refresh());
    auto *tab = s.show(new StickersTab(s.store(), {}));
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    QScrollBar *bar = tab->grid()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const StickerGridModel *model = tab->grid()->gridModel();
    const int target =
        std::min(StickerGridModel::sectionOffsets(model->sections(), model->cellSide() * model->columns())
                     .value(u"pack-p2"_s),
                 bar->maximum());
    QVERIFY(target > 0);
    // The strip is made anew on every store change: find the button each time.
    const auto jump = [tab] {
        auto *button = tab->findChild<QToolButton *>(u"sticker-jump-pack-p2"_s);
        QVERIFY(button);
        button->click();
    };

    // The slide is looked at frame by frame on its own clock, so a busy
    // machine cannot skip past the frames in between.
    jump();
    QPropertyAnimation *slide = nullptr;
    for (auto *animation : tab->grid()->findChildren<QPropertyAnimation *>())
        if (animation->targetObject() == bar && animation->state() == QAbstractAnimation::Running)
            slide = animation;
    QVERIFY(slide);
    QCOMPARE(slide->duration(), 250);
    slide->pause();
    slide->setCurrentTime(125);
    // Half way it stands short of the section.
    QVERIFY(bar->value() > 0 && bar->value() < target);
    slide->setCurrentTime(250);
    QCOMPARE(bar->value(), target);
    slide->stop();

    bar->setValue(0);
    SkeletonList::setAnimationsDisabled(true);
    jump();
    SkeletonList::setAnimationsDisabled(false);
    QCOMPARE(bar->value(), target);
}

void TestStickerScreens::stickerSentOnceFromThePanel()
{
    Stickers s;
    QVERIFY(s.start());
    s.packs = {packJson("p1", "Forest friends 🌲", 3)};
    QList<QJsonObject> posted;
    s.h.server().route("POST", "/api/v1/chats/{id}/messages", [&](const FakeRequest &r) {
        posted.append(r.jsonObject());
        return FakeResponse::later();
    });
    auto *cc =
        s.show(new ConversationComposer(s.h.store.get(), s.h.fx.api.get(), nullptr, "c1", std::nullopt));
    cc->setChat(*s.h.store->chatById("c1"));
    QVERIFY(cc->maySendStickers());
    QVERIFY(cc->composer()->inputs().stickers && cc->composer()->inputs().gifs);
    cc->composer()->openPanel();
    auto *panel = cc->findChild<ComposerPanel *>();
    QVERIFY(panel);
    panel->setCurrentTab(ComposerPanel::Tab::Stickers);
    StickerGridView *grid = panel->stickersTab()->grid();
    QTRY_VERIFY(!grid->cellOf(u"p1-1"_s).isEmpty());
    // Two taps while the first post is on its way send one sticker.
    clickCell(grid, u"p1-1"_s);
    clickCell(grid, u"p1-1"_s);
    QVERIFY(s.h.server().waitForRequests("POST", "/api/v1/chats/{id}/messages"));
    QTest::qWait(50);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().value("type").toString(), u"sticker"_s);
    QCOMPARE(posted.first().value("sticker_id").toString(), u"p1-1"_s);
    QVERIFY(s.store()->recent().isEmpty());
    const QList<int> pending = s.h.server().pendingRequests();
    QCOMPARE(pending.size(), 1);
    s.h.server().answerPending(
        pending.first(),
        FakeResponse::data(
            message("s11", "c1", "u1", 11, {{"type", "sticker"}, {"sticker", stickerJson("p1-1", "p1")}})));
    // Sent: first in the recent list, which the tab now shows.
    QTRY_COMPARE(s.store()->recent().size(), 1);
    QCOMPARE(s.store()->recent().first().id, u"p1-1"_s);
    QTRY_COMPARE(panel->stickersTab()->jumpKeys(), (QStringList{"recent", "pack-p1"}));
    // Once it is through, the same sticker can be sent again.
    clickCell(grid, u"p1-1"_s);
    QTRY_COMPARE(posted.size(), 2);
}

void TestStickerScreens::gifSearchDebouncesDropsStaleAnswersAndPages()
{
    Stickers s;
    QVERIFY(s.start());
    QList<FakeRequest> trending;
    s.h.server().route("GET", "/api/v1/gifs/trending", [&](const FakeRequest &r) {
        trending.append(r);
        return r.queryItem("cursor") == "n1" ? FakeResponse::page(gifs("t-more-", 6))
                                             : FakeResponse::page(gifs("t", 30), "n1");
    });
    QStringList searched;
    s.h.server().route("GET", "/api/v1/gifs/search", [&](const FakeRequest &r) {
        const QString q = r.queryItem("q");
        searched.append(q);
        if (q == "slow")
            return FakeResponse::later();
        if (q == "gone")
            return FakeResponse::error(404, "not_found", "Not here");
        if (q == "broken")
            return FakeResponse::error(503, "unavailable", "GIFs are resting");
        return q == "none" ? FakeResponse::page({}) : FakeResponse::page(gifs(q, 2));
    });
    EntityTextController controller;
    auto *panel = s.show(new ComposerPanel(&controller, true, true, true));
    panel->setCurrentTab(ComposerPanel::Tab::Gifs);
    GifTab *tab = panel->gifTab();
    QVERIFY(tab);
    // An empty query lists trending GIFs.
    QTRY_COMPARE(tab->results()->rowCount(), 30);
    QCOMPARE(trending.size(), 1);

    // Typing quickly sends one search after the last key.
    QTest::keyClicks(tab->field(), u"cat"_s);
    QVERIFY(s.h.server().waitForRequests("GET", "/api/v1/gifs/search"));
    QTRY_COMPARE(tab->results()->rowCount(), 2);
    QCOMPARE(searched, QStringList{"cat"});

    // A slow answer to an older query is dropped when it comes late.
    tab->field()->setText(u"slow"_s);
    emit tab->field()->returnPressed();
    QTRY_COMPARE(s.h.server().pendingRequests().size(), 1);
    const int slow = s.h.server().pendingRequests().first();
    tab->field()->setText(u"dog"_s);
    emit tab->field()->returnPressed();
    QTRY_COMPARE(tab->results()->rowCount(), 2);
    QCOMPARE(tab->results()->gifAt(0)->id, u"dog0"_s);
    QVERIFY(s.h.server().answerPending(slow, FakeResponse::page(gifs("slow", 5))));
    QTRY_VERIFY(s.h.server().pendingRequests().isEmpty());
    QTest::qWait(50);
    QCOMPARE(tab->results()->rowCount(), 2);
    QCOMPARE(tab->results()->gifAt(0)->id, u"dog0"_s);

    // Nothing found: the query in quotes and the pick-file button.
    tab->field()->setText(u"  none "_s);
    emit tab->field()->returnPressed();
    QTRY_VERIFY(texts(tab).contains(u"No GIFs found for \"none\"."_s));
    QVERIFY(scrollsWithin(tab->findChild<QPushButton *>(u"gif-pick-file"_s), tab));
    // A refused search: the server's message with a retry that asks again;
    // like every centred state it scrolls in a short panel.
    tab->field()->setText(u"broken"_s);
    emit tab->field()->returnPressed();
    QTRY_VERIFY(texts(tab).contains(u"GIFs are resting"_s));
    QVERIFY(!tab->notSetUp());
    QPushButton *retry = nullptr;
    for (QPushButton *button : tab->findChildren<QPushButton *>())
        if (button->isVisibleTo(tab))
            retry = button;
    QVERIFY(retry && scrollsWithin(retry, tab));
    const qsizetype asked = searched.size();
    retry->click();
    QTRY_COMPARE(searched.size(), asked + 1);
    QCOMPARE(searched.last(), u"broken"_s);
    // Search not set up on the server: the tab says so and still offers a file.
    tab->field()->setText(u"gone"_s);
    emit tab->field()->returnPressed();
    QTRY_VERIFY(tab->notSetUp());
    QTRY_VERIFY(texts(tab).contains(u"GIF search isn't set up yet"_s));
    QTRY_VERIFY(scrollsWithin(tab->findChild<QPushButton *>(u"gif-pick-file"_s), tab));

    // Back to trending; near the end the next page loads once, and the last
    // page stops paging.
    tab->field()->clear();
    QTRY_COMPARE(tab->results()->rowCount(), 30);
    QVERIFY(!tab->notSetUp());
    const int before = trending.size();
    QScrollBar *bar = tab->grid()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > GifTab::kPageAhead);
    bar->setValue(bar->maximum());
    QTRY_COMPARE(tab->results()->rowCount(), 36);
    QCOMPARE(trending.size(), before + 1);
    QCOMPARE(trending.last().queryItem("cursor"), u"n1"_s);
    bar->setValue(bar->maximum());
    QTest::qWait(100);
    QCOMPARE(trending.size(), before + 1);
}

void TestStickerScreens::gifSentOnceFromThePanel()
{
    Stickers s;
    QVERIFY(s.start());
    FakeMedia media(s.h.server());
    s.h.server().route("GET", "/api/v1/gifs/trending", FakeResponse::page(gifs("t", 3)));
    int made = 0;
    s.h.server().route("POST", "/api/v1/gifs/{id}/media", [&](const FakeRequest &r) {
        ++made;
        return FakeResponse::data(QJsonObject{{"id", "gm-" + r.param("id")},
                                              {"mime_type", "video/mp4"},
                                              {"file_size", 4096},
                                              {"status", "ready"},
                                              {"url", "/gif/x.mp4"},
                                              {"video_kind", "gif"},
                                              {"created_at", "2026-12-01T10:00:00Z"}});
    });
    QList<QJsonObject> posted;
    s.h.server().route("POST", "/api/v1/chats/{id}/messages", [&](const FakeRequest &r) {
        posted.append(r.jsonObject());
        return FakeResponse::data(
            message("s12", "c1", "u1", 12,
                    {{"type", "video"}, {"client_message_id", r.jsonObject().value("client_message_id")}}));
    });
    auto *cc =
        s.show(new ConversationComposer(s.h.store.get(), s.h.fx.api.get(), nullptr, "c1", std::nullopt));
    cc->setChat(*s.h.store->chatById("c1"));
    cc->composer()->openPanel();
    auto *panel = cc->findChild<ComposerPanel *>();
    panel->setCurrentTab(ComposerPanel::Tab::Gifs);
    GifTab *tab = panel->gifTab();
    QTRY_COMPARE(tab->results()->rowCount(), 3);
    QCOMPARE(tab->results()->index(1).data(GifResultsModel::KeyRole).toString(), u"gif-t1"_s);
    const QRect cell = tab->grid()->visualRect(tab->results()->index(1));
    // A double tap queues the GIF once; the inline panel closes for it.
    QTest::mouseClick(tab->grid()->viewport(), Qt::LeftButton, {}, cell.center());
    cc->sendGif(*tab->results()->gifAt(1));
    QTRY_VERIFY(!cc->composer()->panelOpen());
    QTRY_COMPARE(posted.size(), 1);
    QTest::qWait(100);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(made, 1);
    QCOMPARE(posted.first().value("media_id").toString(), u"gm-t1"_s);
}

void TestStickerScreens::packSheet()
{
    Stickers s;
    QVERIFY(s.start());
    QJsonObject shown =
        packJson("p9", "Cats in hats 🎩 and the longest pack title anyone has typed so far", 1, false, false);
    int installs = 0;
    std::optional<FakeResponse> installAnswer;
    s.h.server().route("GET", "/api/v1/stickers/packs/{id}", [&](const FakeRequest &r) {
        if (r.param("id") == "p9")
            return FakeResponse::data(shown);
        return FakeResponse::error(404, "not_found", "No such pack");
    });
    s.h.server().route("*", "/api/v1/stickers/packs/{id}/installed", [&](const FakeRequest &) {
        ++installs;
        return installAnswer.value_or(FakeResponse::noContent());
    });
    auto *opener = s.show(new QWidget);

    // An unknown short name: the not-found text and a retry.
    auto *missing = StickerPackSheet::present(opener, u"nobody_pack"_s);
    QTRY_VERIFY(texts(missing).contains(u"This sticker pack doesn't exist or was deleted."_s));
    missing->close();

    // Shown at once when given, kept when the reload fails.
    StickerPack given = StickerPack::fromJson(JsonValue::fromQt(packJson("p8", "Given pack", 2)), {}, {});
    auto *kept = StickerPackSheet::present(opener, {}, given);
    QCOMPARE(kept->findChild<QLabel *>(u"sticker-pack-title"_s)->text(), u"Given pack"_s);
    QVERIFY(s.h.server().waitForRequests("GET", "/api/v1/stickers/packs/{id}"));
    QTest::qWait(50);
    QCOMPARE(kept->pack()->title, u"Given pack"_s);
    QCOMPARE(kept->findChild<QPushButton *>(u"sticker-pack-toggle"_s)->text(), u"Remove stickers"_s);
    // Without a send operation a tap does nothing.
    QVERIFY(!kept->grid()->tapsEnabled());
    // The sheet is as tall as what it shows: the button follows the one row
    // of stickers.
    const int most = int(s.window.height() * 0.85);
    const auto *keptToggle = kept->findChild<QPushButton *>(u"sticker-pack-toggle"_s);
    QTRY_VERIFY(kept->height() < most);
    QTRY_VERIFY(keptToggle->geometry().bottom() >= kept->height() - 20);
    QVERIFY(kept->grid()->geometry().bottom() + 30 > keptToggle->mapTo(kept, QPoint()).y());
    QVERIFY(kept->grid()->height() >= kept->grid()->cellSide());
    kept->close();
    // A long pack takes the room the window allows, and its stickers scroll.
    auto *tall = StickerPackSheet::present(
        opener, {}, StickerPack::fromJson(JsonValue::fromQt(packJson("p6", "Tall", 60)), {}, {}));
    QTRY_COMPARE(tall->height(), most);
    QTRY_VERIFY(tall->grid()->verticalScrollBar()->maximum() > 0);
    tall->close();

    // "Add 1 sticker"; added without closing, and the tab gains the pack.
    QList<Sticker> sent;
    auto *sheet =
        StickerPackSheet::present(opener, u"p9"_s, std::nullopt, [&](const Sticker &st) { sent.append(st); });
    QTRY_VERIFY(sheet->pack());
    auto *toggle = sheet->findChild<QPushButton *>(u"sticker-pack-toggle"_s);
    QCOMPARE(toggle->text(), u"Add 1 sticker"_s);
    QVERIFY(toggle->isEnabled());
    toggle->click();
    // While it runs, a spinner stands in place of the label.
    auto *spinner = toggle->findChild<QWidget *>(u"sticker-pack-toggle-spinner"_s);
    QVERIFY(spinner && spinner->isVisible());
    QVERIFY(toggle->text().isEmpty() && !toggle->isEnabled());
    QTRY_COMPARE(toggle->text(), u"Remove stickers"_s);
    QVERIFY(!spinner->isVisible());
    QCOMPARE(installs, 1);
    QCOMPARE(s.store()->packs().first().id, u"p9"_s);
    QTRY_COMPARE(
        s.snacks->currentText(),
        u"“Cats in hats 🎩 and the longest pack title anyone has typed so far” added to your stickers"_s);
    // A refused removal says why and keeps the pack's state.
    installAnswer = FakeResponse::error(403, "forbidden", "Not now");
    toggle->click();
    QTRY_COMPARE(sheet->findChild<QLabel *>(u"sticker-pack-error"_s)->text(), u"Not now"_s);
    QCOMPARE(toggle->text(), u"Remove stickers"_s);
    QVERIFY(toggle->isEnabled());
    // With a send operation a tap closes the sheet and sends.
    QPointer<StickerPackSheet> guard(sheet);
    QTRY_VERIFY(!sheet->grid()->cellOf(u"p9-0"_s).isEmpty());
    clickCell(sheet->grid(), u"p9-0"_s);
    QCOMPARE(sent.size(), 1);
    QTRY_VERIFY(!guard);

    // A pack whose list is empty cannot be added, whatever its count says.
    QJsonObject hollow = packJson("p7", "Hollow", 0, false, false);
    hollow.insert("count", 5);
    auto *empty =
        StickerPackSheet::present(opener, {}, StickerPack::fromJson(JsonValue::fromQt(hollow), {}, {}));
    QCOMPARE(empty->findChild<QPushButton *>(u"sticker-pack-toggle"_s)->text(), u"Add 5 stickers"_s);
    QVERIFY(!empty->findChild<QPushButton *>(u"sticker-pack-toggle"_s)->isEnabled());
    empty->close();
}

void TestStickerScreens::managerRemovesWithUndoAndCreates()
{
    const StickerPack one = StickerPack::fromJson(JsonValue::fromQt(packJson("a", "A", 1)), {}, {});
    const StickerPack none = StickerPack::fromJson(JsonValue::fromQt(packJson("b", "B", 0)), {}, {});
    const StickerPack mine = StickerPack::fromJson(JsonValue::fromQt(packJson("c", "C", 12, true)), {}, {});
    QCOMPARE(StickerPackListModel::subtitleFor(one), u"1 sticker"_s);
    QCOMPARE(StickerPackListModel::subtitleFor(none), u"0 stickers"_s);
    QCOMPARE(StickerPackListModel::subtitleFor(mine), u"12 stickers · yours"_s);

    Stickers s;
    QVERIFY(s.start());
    s.packs = {packJson("p1", "Forest friends 🌲", 3), packJson("p2", "My own", 2, true)};
    std::optional<FakeResponse> installAnswer;
    QStringList installs;
    s.h.server().route("*", "/api/v1/stickers/packs/{id}/installed", [&](const FakeRequest &r) {
        installs.append(QString::fromLatin1(r.method) + " " + r.param("id"));
        return installAnswer.value_or(FakeResponse::noContent());
    });
    auto *manager = s.show(new StickerManagerScreen);
    QTRY_COMPARE(manager->list()->model()->rowCount(), 2);
    // Each row and its remove button carry their keys; the button is reached
    // by keyboard and named for assistive tools.
    const QModelIndex first = manager->list()->model()->index(0, 0);
    QCOMPARE(first.data(StickerPackListModel::KeyRole).toString(), u"manager-pack-p1"_s);
    const QList<RowPart> parts = PaintedRows::of(manager->list())->partsOf(first);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().key, u"manager-remove-p1"_s);
    QCOMPARE(parts.first().name, u"Remove from my stickers"_s);
    QVERIFY(PaintedRows::of(manager->list())->press(first, 0));
    QTRY_COMPARE(manager->list()->model()->rowCount(), 1);
    QTRY_COMPARE(installs.size(), 1);
    snackAction(s.snacks)->click();
    QTRY_COMPARE(manager->list()->model()->rowCount(), 2);
    installs.clear();

    runSync(manager->remove(s.store()->packs().first()));
    QCOMPARE(manager->list()->model()->rowCount(), 1);
    QCOMPARE(s.snacks->currentText(), u"“Forest friends 🌲” removed from your stickers"_s);
    QPushButton *undo = snackAction(s.snacks);
    QVERIFY(undo);
    QCOMPARE(undo->text(), u"Undo"_s);
    undo->click();
    QTRY_COMPARE(manager->list()->model()->rowCount(), 2);
    QCOMPARE(s.store()->packs().first().id, u"p1"_s);
    QCOMPARE(installs.size(), 2);

    // A refused undo says nothing: the pack stays removed, as the server has it.
    runSync(manager->remove(s.store()->packs().first()));
    s.packs = {packJson("p2", "My own", 2, true)};
    installAnswer = FakeResponse::error(409, "conflict", "Pack is gone");
    const int asked = int(installs.size());
    snackAction(s.snacks)->click();
    QTRY_COMPARE(installs.size(), asked + 1);
    QTRY_COMPARE(manager->list()->model()->rowCount(), 1);
    QTest::qWait(50);
    QVERIFY(s.snacks->currentText().isEmpty() ||
            s.snacks->currentText() == u"“Forest friends 🌲” removed from your stickers"_s);

    // With many packs the create row and the packs scroll as one page, and
    // the page follows the pack reached by keyboard.
    QJsonArray many;
    for (int i = 0; i < 14; ++i)
        many.append(packJson(u"m%1"_s.arg(i), u"Pack %1"_s.arg(i), 1));
    s.packs = many;
    runSync(s.store()->refresh());
    QTRY_COMPARE(manager->list()->model()->rowCount(), 14);
    auto *page = manager->findChild<QScrollArea *>(u"sticker-manager-page"_s);
    QVERIFY(page);
    QTRY_VERIFY(page->verticalScrollBar()->maximum() > 0);
    QCOMPARE(manager->list()->verticalScrollBar()->maximum(), 0);
    QCOMPARE(page->verticalScrollBar()->value(), 0);
    manager->list()->setFocus();
    QTest::keyClick(manager->list(), Qt::Key_End);
    QCOMPARE(manager->list()->currentIndex().row(), 13);
    const QWidget *createRow = manager->findChild<QWidget *>(u"manager-create"_s);
    QTRY_VERIFY(createRow->mapTo(page->viewport(), QPoint(0, createRow->height())).y() <= 0);
    const QRect lastRow = manager->list()->visualRect(manager->list()->currentIndex());
    const QPoint lastBottom = manager->list()->viewport()->mapTo(page->viewport(), lastRow.bottomLeft());
    QVERIFY(lastBottom.y() < page->viewport()->height());
}

void TestStickerScreens::favouriteAndCreateTellTheirOutcome()
{
    Stickers s;
    QVERIFY(s.start());
    s.packs = {packJson("p1", "Forest friends 🌲", 2)};
    runSync(s.store()->refresh());
    std::optional<FakeResponse> favoriteAnswer;
    s.h.server().route("*", "/api/v1/stickers/favorites/{id}", [&](const FakeRequest &r) {
        if (favoriteAnswer)
            return *favoriteAnswer;
        if (r.method == "PUT" || r.method == "POST")
            s.favorites = {stickerJson(r.param("id"), "p1")};
        else
            s.favorites = {};
        return FakeResponse::noContent();
    });
    // The tab's first load is still on its way when the favourite changes:
    // its old answer must not win.
    s.listAnswer = FakeResponse::later();
    auto *tab = s.show(new StickersTab(s.store(), {}));
    QTRY_COMPARE(s.h.server().pendingRequests().size(), 1);
    const int load = s.h.server().pendingRequests().first();
    s.listAnswer.reset();
    const Sticker fox = s.store()->packs().first().stickers.first();
    runSync(StickerActions::toggleFavorite(tab, fox));
    QCOMPARE(s.snacks->currentText(), u"Added to Favorites"_s);
    QVERIFY(s.h.server().answerPending(
        load, FakeResponse::data(QJsonObject{{"packs", s.packs}, {"favorites", QJsonArray{}}})));
    QTRY_COMPARE(s.h.server().requestCount("GET", "/api/v1/stickers"), 3);
    QTRY_VERIFY(s.store()->isFavorite(fox.id));
    QCOMPARE(tab->jumpKeys().first(), u"favorites"_s);
    // Refused: the server's words, and the list as it was.
    favoriteAnswer = FakeResponse::error(429, "slow_down", "Too many changes");
    runSync(StickerActions::toggleFavorite(tab, fox));
    QCOMPARE(s.snacks->currentText(), u"Too many changes"_s);
    QVERIFY(s.store()->isFavorite(fox.id));

    // Creating a pack past the account's limit opens no editor.
    int creates = 0;
    s.h.server().route("POST", "/api/v1/stickers/packs", [&](const FakeRequest &) {
        ++creates;
        return FakeResponse::error(409, "too_many_packs", "Limit reached");
    });
    auto *manager = s.show(new StickerManagerScreen);
    runDetached(manager->create(), u"test"_s, u"create"_s);
    StickerPackTitleDialog *title = nullptr;
    QTRY_VERIFY((title = s.window.findChild<StickerPackTitleDialog *>()));
    title->field()->setText(u"  Birds of the north  "_s);
    QVERIFY(manager->findChild<QWidget *>(u"manager-create"_s));
    title->confirmButton()->click();
    QTRY_COMPARE(s.snacks->currentText(), u"You have the most sticker packs an account can have."_s);
    QCOMPARE(creates, 1);
    QCOMPARE(s.h.server()
                 .requests("POST", "/api/v1/stickers/packs")
                 .first()
                 .jsonObject()
                 .value("title")
                 .toString(),
             u"Birds of the north"_s);
    QTRY_VERIFY(!manager->busy());
    QVERIFY(!s.window.findChild<StickerPackEditorScreen *>());
}

void TestStickerScreens::titleDialogAndEmojiRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("graphemes");
    QTest::newRow("empty") << u""_s << 0;
    QTest::newRow("one emoji") << u"🙂"_s << 1;
    QTest::newRow("flag") << u"🇫🇷"_s << 1;
    QTest::newRow("family") << u"👨‍👩‍👧"_s << 1;
    QTest::newRow("toned") << u"👋🏽"_s << 1;
    QTest::newRow("emoji and letter") << u"🙂a"_s << 2;
    QTest::newRow("two emoji") << u"🙂🙂"_s << 2;
}

void TestStickerScreens::titleDialogAndEmojiRule()
{
    QFETCH(QString, text);
    QFETCH(int, graphemes);
    QCOMPARE(StickerPackEditorScreen::graphemeCount(text), graphemes);
    StickerEmojiDialog emoji(nullptr, png(32));
    emoji.field()->setText(text);
    emoji.confirm();
    if (graphemes > 1) {
        QCOMPARE(emoji.errorText(), u"Use one emoji."_s);
        QCOMPARE(emoji.result(), int(QDialog::Rejected));
    } else {
        QCOMPARE(emoji.answer(), std::optional(text));
    }

    // The title: blanks keep the confirm button off, outer blanks are cut.
    StickerPackTitleDialog title(nullptr, {});
    QCOMPARE(title.confirmButton()->text(), u"Create"_s);
    title.field()->setText(u"   "_s);
    QVERIFY(!title.confirmButton()->isEnabled());
    emit title.field()->returnPressed();
    QCOMPARE(title.result(), int(QDialog::Rejected));
    title.field()->setText(u"  Birds "_s + text);
    QVERIFY(title.confirmButton()->isEnabled());
    emit title.field()->returnPressed();
    QCOMPARE(title.answer(), std::optional((u"Birds "_s + text).trimmed()));
}

void TestStickerScreens::editorKeepsToTheLimitAndRereadsOnRefusal()
{
    Stickers s;
    QVERIFY(s.start());
    FakeMedia media(s.h.server());
    QJsonObject full = packJson("p5", "Almost full", 119, true);
    QStringList added;
    s.h.server().route("GET", "/api/v1/stickers/packs/{id}",
                       [&](const FakeRequest &) { return FakeResponse::data(full); });
    s.h.server().route("POST", "/api/v1/stickers/packs/{id}/stickers", [&](const FakeRequest &r) {
        added.append(r.jsonObject().value("emoji").toString(u"(none)"_s));
        return FakeResponse::data(stickerJson("new" + QString::number(added.size()), "p5"));
    });
    int emojiAsked = 0;
    StickerPackEditorScreen::setAskEmoji([&](QWidget *, QByteArray) -> QCoro::Task<std::optional<QString>> {
        ++emojiAsked;
        co_return QString();
    });
    StickerPackEditorScreen::setPickFiles(
        [](QWidget *) -> QCoro::Task<QList<StickerPackEditorScreen::PickedFile>> {
            co_return QList<StickerPackEditorScreen::PickedFile>{
                {png(600), u"one.png"_s, {}}, {png(40), u"two.png"_s, {}}, {png(40), u"three.png"_s, {}}};
        });
    auto *editor =
        s.show(new StickerPackEditorScreen(StickerPack::fromJson(JsonValue::fromQt(full), {}, {})));
    QCOMPARE(editor->infoText(), u"119 stickers of 120. Tap one to remove it."_s);
    QVERIFY(editor->canAdd());
    runSync(editor->add());
    // The first is added (with no emoji); the second finds the pack full and
    // the rest are dropped without being prepared.
    QCOMPARE(added, QStringList{"(none)"});
    QCOMPARE(emojiAsked, 1);
    QCOMPARE(editor->pack().stickers.size(), 120);
    QCOMPARE(editor->errorText(), u"A pack holds at most 120 stickers."_s);
    QVERIFY(!editor->canAdd());
    QVERIFY(!gridParts(editor->grid()).first().enabled);

    // A refused removal reads the pack again instead of a stale copy.
    s.h.server().route("DELETE", "/api/v1/stickers/packs/{id}/stickers/{sid}",
                       FakeResponse::error(500, "internal", "Try later"));
    QJsonArray serverList = full.value("stickers").toArray();
    serverList.append(stickerJson("other-device", "p5"));
    full.insert("stickers", serverList);
    full.insert("count", serverList.size());
    const Sticker first = editor->pack().stickers.first();
    runSync(editor->removeSticker(first));
    QCOMPARE(editor->errorText(), u"Try later"_s);
    QCOMPARE(editor->pack().stickers.size(), 120);
    QCOMPARE(editor->pack().stickers.last().id, u"other-device"_s);

    // A file refused by preparation names itself; the next still gets its turn.
    QJsonObject small = packJson("p6", "Small", 1, true);
    full = small;
    StickerPackEditorScreen::setPickFiles(
        [](QWidget *) -> QCoro::Task<QList<StickerPackEditorScreen::PickedFile>> {
            co_return QList<StickerPackEditorScreen::PickedFile>{
                {QByteArray("not a picture"), u"notes.txt"_s, {}}, {png(40), u"fine.png"_s, {}}};
        });
    auto *second =
        s.show(new StickerPackEditorScreen(StickerPack::fromJson(JsonValue::fromQt(small), {}, {})));
    emojiAsked = 0;
    runSync(second->add());
    QCOMPARE(emojiAsked, 1);
    QCOMPARE(second->pack().stickers.size(), 2);
    // The error line is cleared when an upload starts.
    QCOMPARE(second->errorText(), QString());
}

// An animated sticker or GIF stands on its first frame until the pointer
// rests on it, plays while it does (its neighbours stay still), and stops
// when the pointer leaves; the editor's sheet plays the sticker it acts on.
void TestStickerScreens::picturesAnimateOnlyWhileHovered()
{
    Stickers s;
    QVERIFY(s.start());
    s.packs = {packJson("anim", "Moving 🎞️", 2, true)};
    s.h.server().route("GET", "/api/v1/gifs/trending", FakeResponse::page(gifs("anim", 2)));
    runSync(s.store()->refresh());
    EntityTextController controller;
    auto *panel = s.show(new ComposerPanel(&controller, true, true, true));
    panel->setCurrentTab(ComposerPanel::Tab::Stickers);
    StickerGridView *grid = panel->stickersTab()->grid();
    QTRY_VERIFY(!grid->cellOf(u"anim-1"_s).isEmpty());
    const QPoint hovered = grid->cellOf(u"anim-0"_s).center();
    const QPoint other = grid->cellOf(u"anim-1"_s).center();
    QTRY_COMPARE(frameColourAt(grid->viewport(), hovered), 0);
    QTRY_COMPARE(frameColourAt(grid->viewport(), other), 0);
    QVERIFY(!grid->hoverPicture()->isPlaying());

    QTest::mouseMove(grid->viewport(), hovered);
    QVERIFY(showsEveryFrame(grid->viewport(), hovered));
    QCOMPARE(frameColourAt(grid->viewport(), other), 0);
    QTest::mouseMove(grid->viewport(), other);
    QVERIFY(showsEveryFrame(grid->viewport(), other));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    QVERIFY(!grid->hoverPicture()->isPlaying());
    QTRY_COMPARE(frameColourAt(grid->viewport(), other), 0);
    QCOMPARE(grid->hoverPicture()->framesShown(), 0);

    // A GIF tile: its first frame until hovered.
    panel->setCurrentTab(ComposerPanel::Tab::Gifs);
    QListView *gifGrid = panel->gifTab()->grid();
    QTRY_COMPARE(panel->gifTab()->results()->rowCount(), 2);
    const QPoint tile = gifGrid->visualRect(panel->gifTab()->results()->index(0)).center();
    const QPoint stillTile = gifGrid->visualRect(panel->gifTab()->results()->index(1)).center();
    QTRY_COMPARE(frameColourAt(gifGrid->viewport(), tile), 0);
    QTest::mouseMove(gifGrid->viewport(), tile);
    QVERIFY(showsEveryFrame(gifGrid->viewport(), tile));
    QCOMPARE(frameColourAt(gifGrid->viewport(), stillTile), 0);
    QApplication::sendEvent(gifGrid->viewport(), &leave);
    QTRY_COMPARE(frameColourAt(gifGrid->viewport(), tile), 0);
    delete panel;

    // The editor's sheet shows the sticker animated at 120.
    auto *editor = s.show(new StickerPackEditorScreen(
        StickerPack::fromJson(JsonValue::fromQt(s.packs.at(0).toObject()), {}, {})));
    QTRY_VERIFY(!editor->grid()->cellOf(u"anim-0"_s).isEmpty());
    clickCell(editor->grid(), u"anim-0"_s);
    QWidget *picture = nullptr;
    QTRY_VERIFY((picture = s.window.window()->findChild<QWidget *>(u"editor-sticker-picture"_s)) &&
                picture->isVisible());
    QCOMPARE(picture->size(), QSize(120, 120));
    QVERIFY(showsEveryFrame(picture, QPoint(60, 60)));
    picture->window()->close();
}

// A sticker drawn where stickers play by themselves (a message bubble): it
// moves while its view allows motion and stands on its first frame when not;
// an address the server refuses is renewed through the media index.
void TestStickerScreens::picturesPlayInPlaceAndRenewRefusedAddresses()
{
    Stickers s;
    QVERIFY(s.start());
    QJsonObject refused = stickerJson("anim-r1", "p1").value("media").toObject();
    refused.insert("url", s.h.server().origin() + "/refused/r1.gif");
    QJsonObject renewed = refused;
    renewed.insert("url", g_origin + "/media/anim-r1-renewed.gif");
    s.h.server().route("GET", "/refused/r1.gif", FakeResponse::error(403, "expired", "Expired."));
    s.h.server().route("GET", "/api/v1/media/m-anim-r1", FakeResponse::data(renewed));

    struct Bubble : QWidget {
        std::optional<Media> media;
        bool animate = true;
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            StickerPicture::paintInPlace(&painter, QRectF(rect()), media, this, animate);
        }
    };
    auto *bubble = s.show(new Bubble);
    bubble->setFixedSize(96, 96);
    bubble->media = Media::fromJson(JsonValue::fromQt(refused));
    const QPoint middle(48, 48);
    QTRY_COMPARE(frameColourAt(bubble, middle), 0);
    QCOMPARE(s.h.server().requestCount("GET", "/api/v1/media/m-anim-r1"), 1);
    QVERIFY(showsEveryFrame(bubble, middle));

    // Motion reduced: the first frame, and nothing advances it.
    bubble->animate = false;
    bubble->repaint();
    const QString address = StickerPicture::addressOf(bubble->media);
    QVERIFY(!CachedImage::instance().isPlaying(address, int(std::lround(96 * bubble->devicePixelRatioF()))));
    QCOMPARE(frameColourAt(bubble, middle), 0);
}

// Each upload under way shows a turning cell after the pack's stickers, read
// out as "Uploading sticker"; two overlapping runs show two, and the cells go
// as their uploads end.
void TestStickerScreens::editorShowsACellPerUpload()
{
    Stickers s;
    QVERIFY(s.start());
    FakeMedia media(s.h.server());
    const QJsonObject pack = packJson("p7", "Uploads 📦", 2, true);
    const QString adding = holdUploadsTo(s.h.server(), pack);
    StickerPackEditorScreen::setPickFiles(
        [](QWidget *) -> QCoro::Task<QList<StickerPackEditorScreen::PickedFile>> {
            co_return QList<StickerPackEditorScreen::PickedFile>{{png(40), u"one.png"_s, {}}};
        });
    auto *editor =
        s.show(new StickerPackEditorScreen(StickerPack::fromJson(JsonValue::fromQt(pack), {}, {})));
    StickerGridView *grid = editor->grid();
    QTRY_VERIFY(!grid->cellOf(u"p7-1"_s).isEmpty());
    // The cells read out as uploads, with where each is painted.
    const auto uploadCells = [grid] {
        QList<QRect> cells;
        for (const RowPart &part : gridParts(grid)) {
            if (part.name == u"Uploading sticker"_s && part.kind == RowPart::Kind::Text)
                cells.append(part.rect);
        }
        return cells;
    };
    // How much of a cell is drawn in the accent colour (the spinner's ring).
    const auto accentIn = [grid](const QRect &cell) {
        const QImage picture = grid->viewport()->grab().toImage();
        const QColor accent = colors().accent;
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor at = picture.pixelColor(x, y);
                count += qAbs(at.red() - accent.red()) + qAbs(at.green() - accent.green()) +
                             qAbs(at.blue() - accent.blue()) <
                         60;
            }
        }
        return count;
    };
    QVERIFY(uploadCells().isEmpty());

    QCoro::Task<> first = editor->add();
    QVERIFY(s.h.server().waitForRequests("POST", adding, 1));
    QTRY_COMPARE(uploadCells().size(), 1);
    QCoro::Task<> second = editor->add();
    QVERIFY(s.h.server().waitForRequests("POST", adding, 2));
    QTRY_COMPARE(uploadCells().size(), 2);
    const QList<QRect> cells = uploadCells();
    const QRect lastSticker = grid->cellOf(u"p7-1"_s);
    QCOMPARE(cells.first().size(), lastSticker.size());
    QCOMPARE(cells.first().left(), lastSticker.right() + 1 + 4);
    QCOMPARE(editor->infoText(), u"2 stickers of 120. Tap one to remove it."_s);
    for (const QRect &cell : cells)
        QTRY_VERIFY(accentIn(cell) > 10);
    // The ring turns: the cell does not look the same a moment later.
    const QImage before = grid->viewport()->grab(cells.first()).toImage();
    QTRY_VERIFY(grid->viewport()->grab(cells.first()).toImage() != before);
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        QVERIFY(saveScreenShot(&s.window, u"sticker-editor-uploading"_s + (dark ? u"-dark"_s : u"-light"_s),
                               ScreenMotion::KeepsMoving));
    }
    AppTheme::instance().apply(Brightness::Light);

    const QList<int> held = s.h.server().pendingRequests();
    QCOMPARE(held.size(), 2);
    QVERIFY(s.h.server().answerPending(held.at(0), FakeResponse::data(stickerJson("n1", "p7"))));
    QTRY_COMPARE(uploadCells().size(), 1);
    QVERIFY(s.h.server().answerPending(held.at(1), FakeResponse::data(stickerJson("n2", "p7"))));
    QTRY_VERIFY(uploadCells().isEmpty());
    runSync(std::move(first));
    runSync(std::move(second));
    QCOMPARE(editor->pack().stickers.size(), 4);
    QCOMPARE(editor->uploads(), 0);
}

void TestStickerScreens::editorAddCellLeadsTheGrid_data()
{
    QTest::addColumn<int>("stickers");
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<bool>("enabled");
    // The uploads under way count towards the 120 a pack holds.
    QTest::newRow("118 and one on its way") << 118 << true << true;
    QTest::newRow("119 and one on its way") << 119 << true << false;
    QTest::newRow("119") << 119 << false << true;
    QTest::newRow("120") << 120 << false << false;
    QTest::newRow("empty pack") << 0 << false << true;
}

void TestStickerScreens::editorAddCellLeadsTheGrid()
{
    QFETCH(int, stickers);
    QFETCH(bool, uploading);
    QFETCH(bool, enabled);
    Stickers s;
    QVERIFY(s.start());
    FakeMedia media(s.h.server());
    const QJsonObject pack = packJson("p8", "Add cell ✨", stickers, true);
    const QString adding = holdUploadsTo(s.h.server(), pack);
    int picks = 0;
    QList<StickerPackEditorScreen::PickedFile> files{{png(40), u"one.png"_s, {}}};
    StickerPackEditorScreen::setPickFiles(
        [&](QWidget *) -> QCoro::Task<QList<StickerPackEditorScreen::PickedFile>> {
            ++picks;
            co_return std::exchange(files, {});
        });
    auto *editor =
        s.show(new StickerPackEditorScreen(StickerPack::fromJson(JsonValue::fromQt(pack), {}, {})));
    StickerGridView *grid = editor->grid();
    std::optional<QCoro::Task<>> upload;
    if (uploading) {
        upload = editor->add();
        QVERIFY(s.h.server().waitForRequests("POST", adding, 1));
        QTRY_COMPARE(editor->uploads(), 1);
    }
    files.clear();
    const int picked = picks;

    // The add cell is the grid's first cell, the tiles follow it in the
    // pack's order, each keyed by its sticker.
    QTRY_VERIFY(!gridParts(grid).isEmpty());
    const QList<RowPart> parts = gridParts(grid);
    const RowPart add = parts.first();
    QCOMPARE(add.key, u"sticker-add"_s);
    QCOMPARE(add.name, u"Add stickers"_s);
    QCOMPARE(add.kind, RowPart::Kind::Button);
    QCOMPARE(add.rect.size(), QSize(grid->cellSide(), grid->cellSide()));
    QVERIFY(grid->cellSide() <= 96);
    QCOMPARE(add.enabled, enabled);
    QCOMPARE(editor->canAdd(), enabled);
    if (stickers > 0) {
        // Cells stand 4 px apart, across and down.
        QCOMPARE(parts.at(1).key, u"editor-p8-0"_s);
        QCOMPARE(parts.at(1).rect.left(), add.rect.right() + 1 + 4);
        QCOMPARE(parts.at(1).rect.top(), add.rect.top());
        QCOMPARE(grid->cellOf(u"p8-0"_s), parts.at(1).rect);
        const int columns = grid->gridModel()->columns();
        if (stickers >= columns) {
            const QRect below = grid->cellOf(u"p8-%1"_s.arg(columns - 1));
            QCOMPARE(below.left(), add.rect.left());
            QCOMPARE(below.top(), add.rect.bottom() + 1 + 4);
            // A click in the room between two cells picks neither.
            QVERIFY(!grid->stickerAt(QPoint(add.rect.right() + 3, add.rect.center().y())));
            QCOMPARE(grid->stickerAt(parts.at(1).rect.center())->id, u"p8-0"_s);
        }
    }
    QCOMPARE(parts.size(), 1 + stickers + (uploading ? 1 : 0));

    // A click on it and a press by keyboard both start Add, unless the pack
    // is full.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, add.rect.center());
    QTRY_COMPARE(picks, picked + (enabled ? 1 : 0));
    QCOMPARE(PaintedRows::of(grid)->press(grid->model()->index(0, 0), 0), enabled);
    QTRY_COMPARE(picks, picked + (enabled ? 2 : 0));
    QCOMPARE(editor->errorText(), QString());
    if (!enabled && uploading) {
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            QVERIFY(saveScreenShot(&s.window, u"sticker-editor-full"_s + (dark ? u"-dark"_s : u"-light"_s),
                                   ScreenMotion::KeepsMoving));
        }
        AppTheme::instance().apply(Brightness::Light);
    }
    if (upload) {
        const QList<int> held = s.h.server().pendingRequests();
        QCOMPARE(held.size(), 1);
        QVERIFY(s.h.server().answerPending(held.at(0), FakeResponse::data(stickerJson("n1", "p8"))));
        runSync(std::move(*upload));
        QCOMPARE(editor->uploads(), 0);
    }
}

void TestStickerScreens::screens_data()
{
    addThemeAndWidthRows(900, 380);
}

void TestStickerScreens::screens()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString suffix = (dark ? u"-dark"_s : u"-light"_s) + (width > 500 ? u"-wide"_s : u"-narrow"_s);
    Stickers s;
    QVERIFY(s.start());
    s.favorites = {stickerJson("f1", "p1", "❤️"), stickerJson("f2", "p1")};
    s.packs = {packJson("p1", "Forest friends 🌲 — a long pack name that has to be cut somewhere", 13),
               packJson("p2", "Ünïcödé Ölçü 🧪", 5, true), packJson("p3", "Empty for now", 0)};
    s.h.server().route("GET", "/api/v1/gifs/trending", FakeResponse::page(gifs("t", 12)));
    s.h.server().route("GET", "/api/v1/stickers/packs/{id}", [&s](const FakeRequest &r) {
        for (const QJsonValue &pack : std::as_const(s.packs))
            if (pack.toObject().value("id").toString() == r.param("id"))
                return FakeResponse::data(pack);
        return FakeResponse::error(404, "not_found", "No such pack");
    });
    runSync(s.store()->refresh());
    s.store()->addRecent(Sticker::fromJson(JsonValue::fromQt(stickerJson("p1-4", "p1"))));
    s.window.resize(width, 620);

    EntityTextController controller;
    controller.setWithEntities(u"Hello 👋"_s);
    ScreenConfig::write(u"emoji_recent"_s, QStringList{u"😂"_s, u"👍🏽"_s, u"❤️"_s, u"🇺🇦"_s},
                        u"test"_s);
    auto *panel = s.show(new ComposerPanel(&controller, true, true, true));
    panel->showCategory(1);
    QVERIFY(saveScreenShot(&s.window, u"sticker-panel-emoji"_s + suffix));
    panel->showCategory(0);
    QVERIFY(saveScreenShot(&s.window, u"sticker-panel-emoji-recent"_s + suffix));
    panel->setCurrentTab(ComposerPanel::Tab::Stickers);
    QTRY_COMPARE(panel->stickersTab()->jumpKeys().size(), 5);
    QTest::qWait(400);
    QVERIFY(saveScreenShot(&s.window, u"sticker-panel-stickers"_s + suffix));
    panel->setCurrentTab(ComposerPanel::Tab::Gifs);
    QTRY_COMPARE(panel->gifTab()->results()->rowCount(), 12);
    QTest::qWait(400);
    QVERIFY(saveScreenShot(&s.window, u"sticker-panel-gifs"_s + suffix));
    delete panel;

    auto *manager = s.show(new StickerManagerScreen);
    QTest::qWait(300);
    QVERIFY(saveScreenShot(&s.window, u"sticker-manager"_s + suffix));
    // The remove button is a minus in a circle: the bar runs across the
    // middle, and nothing crosses it above or below.
    const QListView *packs = manager->list();
    const QRect remove = PaintedRows::of(packs)->partsOf(packs->model()->index(0, 0)).first().rect;
    // Taken from the window, so the section's surface shows through.
    const QImage drawnList =
        s.window.grab(QRect(packs->viewport()->mapTo(&s.window, QPoint()), packs->viewport()->size()))
            .toImage();
    const QPoint middle = remove.center();
    for (const int side : {-1, 1}) {
        QVERIFY(pixelsOfColour(drawnList, QRect(middle + QPoint(side > 0 ? 3 : -6, -1), QSize(4, 3)),
                               colors().danger) > 0);
        QCOMPARE(pixelsOfColour(drawnList, QRect(middle + QPoint(-6, side > 0 ? 3 : -6), QSize(13, 4)),
                                colors().danger),
                 0);
    }
    // The packs stand in a settings section: its title, its surface, and a
    // divider from 16 px between two packs.
    const auto *sectionTitle = manager->findChild<QLabel *>(u"settings-section-title"_s);
    QVERIFY(sectionTitle);
    QCOMPARE(sectionTitle->text(), u"Your sticker packs"_s);
    QVERIFY(sectionTitle->isVisibleTo(manager));
    const QRect second = packs->visualRect(packs->model()->index(1, 0));
    QCOMPARE(drawnList.pixelColor(4, second.center().y()), colors().surface);
    QCOMPARE(drawnList.pixelColor(20, second.top()), colors().divider);
    QCOMPARE(drawnList.pixelColor(8, second.top()), colors().surface);
    const QRect last = packs->visualRect(packs->model()->index(packs->model()->rowCount() - 1, 0));
    const QPoint belowLast = packs->viewport()->mapTo(&s.window, QPoint(8, last.bottom() + 12));
    QCOMPARE(s.window.grab().toImage().pixelColor(belowLast), colors().background);
    delete manager;

    auto *editor = s.show(new StickerPackEditorScreen(
        StickerPack::fromJson(JsonValue::fromQt(s.packs.at(1).toObject()), {}, {})));
    QTest::qWait(300);
    QVERIFY(saveScreenShot(&s.window, u"sticker-editor"_s + suffix));
    // "Delete pack" is written in the danger colour, right of its icon too.
    auto *more = editor->findChild<QToolButton *>(u"editor-menu"_s);
    QMenu *menu = more->menu();
    menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    QTRY_VERIFY(menu->isVisible());
    const QRect deleteRow = menu->actionGeometry(menu->actions().last());
    const QRect deleteText = deleteRow.adjusted(deleteRow.width() / 4, 0, 0, 0);
    const QImage drawnMenu = menu->grab().toImage();
    QVERIFY(pixelsOfColour(drawnMenu, deleteText, colors().danger) > 10);
    const QRect renameRow = menu->actionGeometry(menu->actions().first());
    QCOMPARE(pixelsOfColour(drawnMenu, renameRow, colors().danger), 0);
    QVERIFY(saveScreenShot(menu, u"sticker-editor-menu"_s + suffix));
    menu->hide();
    delete editor;

    auto *sheet = StickerPackSheet::present(
        &s.window, {}, StickerPack::fromJson(JsonValue::fromQt(s.packs.at(0).toObject()), {}, {}),
        [](const Sticker &) {});
    QVERIFY(saveScreenShot(sheet, u"sticker-pack-sheet"_s + suffix));
    sheet->close();
}

QTEST_MAIN(TestStickerScreens)
#include "tst_sticker_screens.moc"
