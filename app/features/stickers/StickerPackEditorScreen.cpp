/*
 * Shows one sticker pack of the person's own and changes it through StickersStore. m_pack is the
 * screen's own copy: adding, removing and renaming update it, and refresh() then redraws title,
 * messages and grid from m_pack, m_error and m_uploads. Adding takes each picked file through
 * preparing, the emoji question and the upload, with the picker and the question replaceable by
 * static setters. The coroutines run detached and wait through whileAlive, whose OwnerGone is
 * rethrown ahead of the general handlers so that no failure text is written to a screen that is
 * gone.
 */
#include "features/stickers/StickerPackEditorScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/stickers/StickerActions.h"
#include "features/stickers/StickerEmojiDialog.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerPackTitleDialog.h"
#include "features/stickers/StickerPictureBox.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickerPreparation.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/AppBar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace StickerEditorLocal {

const QString kArea = QStringLiteral("sticker editor");

// The default picker. The dialog blocks here until it closes, and a cancelled one gives an empty
// list, so add() then has nothing to do. A file that can't be taken stays in the list with empty
// bytes and an error text, which lets add() report it by name and go on with the others.
QCoro::Task<QList<StickerPackEditorScreen::PickedFile>> pickWithDialog(QWidget *context)
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(context, QStringLiteral("Add stickers"), {},
                                      QStringLiteral("Pictures (*.png *.webp *.gif *.jpg *.jpeg)"));
    QList<StickerPackEditorScreen::PickedFile> picked;
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        // The size is checked before anything is read.
        const qint64 size = QFileInfo(path).size();
        // The limit is 20 * 1024 * 1024 = 20971520 bytes: a file of exactly that size passes, one
        // byte more is refused. A file that has vanished has size 0 and is caught by the failed
        // open below.
        if (size > StickerPackEditorScreen::kMaxPickedBytes) {
            picked.append({{}, name, QStringLiteral("This picture is too large to become a sticker.")});
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            picked.append({{}, name, QStringLiteral("Couldn't read this picture.")});
            continue;
        }
        // The read is capped at one byte over the limit, so a file that grew after the size check
        // still can't fill the memory.
        picked.append({file.read(StickerPackEditorScreen::kMaxPickedBytes + 1), name, std::nullopt});
    }
    co_return picked;
}

// Holds the picker in a function-local static, built on first use, and hands out a reference so
// that setPickFiles() can replace it for the whole process.
StickerPackEditorScreen::PickFiles &pickFiles()
{
    static StickerPackEditorScreen::PickFiles pick = pickWithDialog;
    return pick;
}

// Kept like the picker: one replaceable function shared by the editors.
StickerPackEditorScreen::AskEmoji &askEmoji()
{
    static StickerPackEditorScreen::AskEmoji ask = [](QWidget *context, QByteArray picture) {
        return StickerEmojiDialog::ask(context, std::move(picture));
    };
    return ask;
}

// A menu's own items cannot carry a colour of their own, so the menu's style
// draws the text of an item marked "danger" in that colour; the highlight of
// a selected item keeps the style's own text colour.
class DangerItemStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // A style option doesn't say which action it draws, so the action is looked up in the menu by
    // the centre of the item's rectangle. Whatever isn't a marked menu item goes to the base style
    // unchanged.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        QAction *action = item && menu ? menu->actionAt(item->rect.center()) : nullptr;
        if (element != CE_MenuItem || !action || !action->property("danger").toBool()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the colours are changed in a copy.
        // Three roles are set because styles differ in which one they draw item text with.
        QStyleOptionMenuItem marked(*item);
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            marked.palette.setColor(role, colors().danger);
        QProxyStyle::drawControl(element, &marked, painter, widget);
    }
};

} // namespace StickerEditorLocal

// An empty function restores the default dialog. Editors already open use the new picker from
// their next add().
void StickerPackEditorScreen::setPickFiles(PickFiles pick)
{
    if (pick)
        StickerEditorLocal::pickFiles() = std::move(pick);
    else
        StickerEditorLocal::pickFiles() = StickerEditorLocal::pickWithDialog;
}

// An empty function brings the default back, so askEmoji() never holds one that can't be called.
void StickerPackEditorScreen::setAskEmoji(AskEmoji ask)
{
    if (ask)
        StickerEditorLocal::askEmoji() = std::move(ask);
    else
        StickerEditorLocal::askEmoji() = [](QWidget *context, QByteArray picture) {
            return StickerEmojiDialog::ask(context, std::move(picture));
        };
}

// Counts the boundaries after the start. For "ab" the finder gives 1, 2 and then -1, so the result
// is 2. An "e" followed by a combining accent is two code units with one boundary at the end, so
// it counts as 1. Empty text gives 0.
int StickerPackEditorScreen::graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// m_pack is declared before m_bar, so the title is already in place when the bar is built from it.
// The parameter itself has been moved from by then.
StickerPackEditorScreen::StickerPackEditorScreen(StickerPack pack, QWidget *parent)
    : QWidget(parent), m_pack(std::move(pack)), m_bar(new AppBar(m_pack.title, this)),
      m_errorLabel(new QLabel(this)), m_info(new QLabel(this)), m_grid(new StickerGridView(this))
{
    setObjectName(QStringLiteral("sticker-pack-editor"));
    setWindowTitle(m_pack.title);
    setAutoFillBackground(true);
    const AppColors &c = colors();
    auto *copy = new QToolButton(m_bar);
    copy->setObjectName(QStringLiteral("editor-copy-link"));
    copy->setToolTip(QStringLiteral("Copy link"));
    copy->setAccessibleName(QStringLiteral("Copy link"));
    copy->setAutoRaise(true);
    copy->setIcon(Icons::icon(QStringLiteral("link"), c.text));
    m_bar->addAction(copy);
    auto *more = new QToolButton(m_bar);
    more->setObjectName(QStringLiteral("editor-menu"));
    more->setToolTip(QStringLiteral("More"));
    more->setAccessibleName(QStringLiteral("More"));
    more->setAutoRaise(true);
    more->setIcon(Icons::icon(QStringLiteral("more"), c.text));
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    menu->addAction(QStringLiteral("Rename pack"), this, [this] {
        runDetached(whileAlive(this, rename()), StickerEditorLocal::kArea, QStringLiteral("rename"));
    });
    // QWidget::setStyle() doesn't take ownership, so the style is made a child of the menu and
    // goes away with it.
    auto *style = new StickerEditorLocal::DangerItemStyle;
    style->setParent(menu);
    menu->setStyle(style);
    QAction *remove = menu->addAction(
        Icons::icon(QStringLiteral("delete"), c.danger), QStringLiteral("Delete pack"), this, [this] {
            runDetached(whileAlive(this, deletePack()), StickerEditorLocal::kArea, QStringLiteral("delete"));
        });
    // The mark DangerItemStyle looks for; without it only the icon would have the danger colour.
    remove->setProperty("danger", true);
    more->setMenu(menu);
    m_bar->addAction(more);
    connect(copy, &QToolButton::clicked, this, &StickerPackEditorScreen::copyLink);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_bar);
    m_errorLabel->setObjectName(QStringLiteral("sticker-editor-error"));
    m_errorLabel->setWordWrap(true);
    // Messages can carry file names and server text, so any markup in them has to show as plain
    // characters.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setContentsMargins(16, 0, 16, 0);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    column->addWidget(m_errorLabel);
    m_info->setObjectName(QStringLiteral("sticker-editor-info"));
    m_info->setWordWrap(true);
    m_info->setFont(AppTheme::font(13));
    m_info->setContentsMargins(16, 0, 16, 0);
    m_info->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    column->addWidget(m_info);
    m_grid->setObjectName(QStringLiteral("sticker-editor-grid"));
    m_grid->setMaxCell(96);
    m_grid->setSpacing(4);
    m_grid->gridModel()->setHeaders(false);
    m_grid->gridModel()->setTileKeyPrefix(QStringLiteral("editor-"));
    // The add cell leads to add(); refresh() switches it on and off by canAdd().
    m_grid->gridModel()->setAddCell(true);
    column->addWidget(m_grid, 1);
    connect(m_grid, &StickerGridView::addTapped, this, [this] {
        runDetached(whileAlive(this, add()), StickerEditorLocal::kArea, QStringLiteral("add"));
    });
    // A tap doesn't remove at once: stickerActions() shows a sheet first and removes only when its
    // action is chosen.
    connect(m_grid, &StickerGridView::stickerTapped, this, [this](const Sticker &sticker) {
        runDetached(whileAlive(this, stickerActions(sticker)), StickerEditorLocal::kArea,
                    QStringLiteral("remove"));
    });
    connect(m_grid, &StickerGridView::stickerMenuRequested, this, [this](const Sticker &sticker) {
        runDetached(StickerActions::tileMenu(this, sticker, false, {}), StickerEditorLocal::kArea,
                    QStringLiteral("favourite"));
    });
    // The pack passed in is shown first; reload() then replaces it if the store answers.
    refresh();
    runDetached(whileAlive(this, reload()), StickerEditorLocal::kArea, QStringLiteral("reload"));
}

QString StickerPackEditorScreen::errorText() const
{
    return m_error.value_or(QString());
}

QString StickerPackEditorScreen::infoText() const
{
    return m_info->text();
}

// Uploads under way count as taken places, so two of them can't both claim the last one: 118
// stickers and 2 uploads make 120, and nothing more can be added until an upload fails or a
// sticker is removed.
bool StickerPackEditorScreen::canAdd() const
{
    return m_pack.stickers.size() + m_uploads < kMaxStickers;
}

// Passing nullopt clears the message. Because it also refreshes, a change to m_pack or m_uploads
// made just before it shows at the same time.
void StickerPackEditorScreen::setError(const std::optional<QString> &text)
{
    m_error = text;
    refresh();
}

// Derives what is shown from the members and changes none of them, so an extra call does no harm.
void StickerPackEditorScreen::refresh()
{
    m_bar->setTitle(m_pack.title);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    const qsizetype shown = m_pack.stickers.size();
    // The help for an empty pack gives way as soon as the first upload starts, not when it ends.
    m_info->setText(
        shown > 0 || m_uploads > 0
            ? countOf(shown, QStringLiteral("sticker")) +
                  QStringLiteral(" of %1. Tap one to remove it.").arg(kMaxStickers)
            : QStringLiteral("Add your first sticker: a PNG, WebP, GIF or JPEG picture. Pictures larger "
                             "than 512 px are scaled down; a sticker can be at most 1 MB."));
    m_grid->setAddEnabled(canAdd());
    // One turning cell after the stickers for each upload under way.
    m_grid->gridModel()->setPendingCells(m_uploads);
    m_grid->setSections({{QStringLiteral("pack-") + m_pack.id, m_pack.title, m_pack.stickers, m_pack.id}});
}

QCoro::Task<> StickerPackEditorScreen::reload()
{
    StickersStore *store = StickerActions::storeOf(this);
    if (!store)
        co_return;
    try {
        m_pack = co_await whileAlive(this, store->pack(m_pack.id));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // The pack passed in stays shown.
        co_return;
    }
    refresh();
}

// Files are handled one after another, each waiting for the upload before it. A file that fails or
// is skipped doesn't stop the rest; a full pack does.
QCoro::Task<> StickerPackEditorScreen::add()
{
    const QList<PickedFile> files = co_await whileAlive(this, StickerEditorLocal::pickFiles()(this));
    for (const PickedFile &file : files) {
        // Asked again for each file, since earlier uploads have filled places: with 119 stickers
        // and three good files the first goes up and the second ends the loop.
        if (!canAdd()) {
            setError(QStringLiteral("A pack holds at most 120 stickers."));
            co_return;
        }
        if (file.error) {
            setError(file.name + QStringLiteral(": ") + *file.error);
            continue;
        }
        StickerPreparation prepared;
        try {
            prepared = co_await whileAlive(this, prepareStickerInBackground(file.bytes, file.name));
        } catch (const OwnerGone &) {
            throw;
        } catch (...) {
            // A preparation that throws is turned into one that reports an error, so both leave by
            // the check below.
            prepared.error = QStringLiteral("Couldn't read this picture.");
        }
        if (!prepared.sticker) {
            setError(file.name + QStringLiteral(": ") +
                     prepared.error.value_or(QStringLiteral("Couldn't read this picture.")));
            continue;
        }
        const std::optional<QString> emoji =
            co_await whileAlive(this, StickerEditorLocal::askEmoji()(this, prepared.sticker->bytes));
        if (!emoji)
            continue;
        // When no emoji was given the store gets nullopt rather than an empty text.
        co_await whileAlive(this, upload(prepared.sticker->bytes, prepared.sticker->mimeType, file.name,
                                         emoji->isEmpty() ? std::nullopt : emoji));
    }
}

// Uploads the picture as media first, then adds a sticker that refers to it by media.id. The
// sticker the store returns goes straight into m_pack, so the pack needn't be read again to show
// it.
QCoro::Task<> StickerPackEditorScreen::upload(QByteArray bytes, QString mimeType, QString fileName,
                                              std::optional<QString> emoji)
{
    QPointer<StickersStore> store = StickerActions::storeOf(this);
    if (!store)
        co_return;
    // Counted before setError(), whose refresh then draws the pending cell and updates the add
    // cell.
    ++m_uploads;
    setError(std::nullopt);
    try {
        const Media media = co_await whileAlive(this, store->upload(std::move(bytes), mimeType, fileName));
        const Sticker sticker = co_await whileAlive(this, store->addSticker(m_pack.id, media.id, emoji));
        // The list is read only now, after both waits, so stickers added or removed in the
        // meantime are kept as they are.
        QList<Sticker> stickers = m_pack.stickers;
        stickers.append(sticker);
        m_pack = m_pack.copyWith(std::nullopt, stickers);
        // Detached, so the editor doesn't wait for the store to catch up. The pointer is tested
        // because the store may have gone during the waits.
        if (store)
            runDetached(store->refresh(), StickerEditorLocal::kArea, QStringLiteral("store refresh"));
    } catch (const OwnerGone &) {
        // The handler below writes to members, so this case has to be sorted out first. m_uploads
        // needs no correction on a screen that no longer exists.
        throw;
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        // Lowered before setError(), so that its refresh drops the pending cell as the message
        // appears.
        --m_uploads;
        // The server can report a full pack even after canAdd() agreed, because canAdd() knows
        // only this screen's copy.
        if (refusal && refusal->code == QLatin1String("pack_full"))
            setError(QStringLiteral("A pack holds at most 120 stickers."));
        else if (refusal && refusal->code == QLatin1String("invalid_media"))
            setError(fileName + QStringLiteral(": ") + refusal->message);
        else
            setError(StickerActions::failureText(std::current_exception()));
        co_return;
    }
    // No wait lies between the append and this line, so the total that canAdd() works with stays
    // level: 10 stickers and 1 upload become 11 and 0.
    --m_uploads;
    refresh();
}

// The sheet offers a single action, so any answer means remove and its value isn't looked at. No
// answer changes nothing.
QCoro::Task<> StickerPackEditorScreen::stickerActions(Sticker sticker)
{
    auto *picture = new StickerPictureBox(sticker.media, 120);
    picture->setObjectName(QStringLiteral("editor-sticker-picture"));
    const std::optional<QString> chosen =
        co_await whileAlive(this, SheetDialog::ask(this, {},
                                                   {{QStringLiteral("remove"),
                                                     QStringLiteral("Remove from pack"),
                                                     QStringLiteral("delete"),
                                                     QStringLiteral("editor-remove-sticker"),
                                                     {},
                                                     true}},
                                                   QStringLiteral("editor-sticker-sheet"), {}, picture));
    if (chosen)
        co_await removeSticker(sticker);
}

// Takes the sticker out of the grid before asking the store, and restores the pack if that fails.
// position remembers the sticker's place and stays -1 if it isn't in the pack.
QCoro::Task<> StickerPackEditorScreen::removeSticker(Sticker sticker)
{
    QPointer<StickersStore> store = StickerActions::storeOf(this);
    if (!store)
        co_return;
    QList<Sticker> kept;
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_pack.stickers.size(); ++i) {
        if (m_pack.stickers.at(i).id == sticker.id)
            position = i;
        else
            kept.append(m_pack.stickers.at(i));
    }
    m_pack = m_pack.copyWith(std::nullopt, kept);
    refresh();
    // Recovery needs another wait, and C++ doesn't allow co_await inside a catch handler, so the
    // failure is only noted there and dealt with after it.
    bool refused = false;
    try {
        co_await whileAlive(this, store->removeSticker(m_pack.id, sticker.id));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        setError(StickerActions::failureText(std::current_exception()));
        refused = true;
    }
    if (refused) {
        // The pack is read again rather than put back from a copy that
        // another change may have made stale.
        bool reread = false;
        try {
            m_pack = co_await whileAlive(this, store->pack(m_pack.id));
            reread = true;
        } catch (const OwnerGone &) {
            throw;
        } catch (...) {
        }
        // If the pack can't be read either, the sticker goes back near its old place. The list may
        // have shrunk during the waits: position 4 with 2 stickers left is clamped to 2, the end,
        // and -1 becomes 0.
        if (!reread) {
            QList<Sticker> back = m_pack.stickers;
            back.insert(std::clamp<qsizetype>(position, 0, back.size()), sticker);
            m_pack = m_pack.copyWith(std::nullopt, back);
        }
        refresh();
        co_return;
    }
    if (store)
        runDetached(store->refresh(), StickerEditorLocal::kArea, QStringLiteral("store refresh"));
}

// The dialog's wait lies between finding the store and using it, so the store is held in a
// QPointer and tested afterwards. An unchanged title ends there without a request.
QCoro::Task<> StickerPackEditorScreen::rename()
{
    QPointer<StickersStore> store = StickerActions::storeOf(this);
    const std::optional<QString> title =
        co_await whileAlive(this, StickerPackTitleDialog::ask(this, m_pack.title));
    if (!title || *title == m_pack.title || !store)
        co_return;
    try {
        const StickerPack renamed = co_await whileAlive(this, store->renamePack(m_pack.id, *title));
        // The answer may come without its stickers. With count 12 and an empty list only the title
        // is taken, so the stickers on screen stay; an empty list with count 0 is a pack that
        // really is empty and is taken whole.
        m_pack.title = renamed.title;
        if (!renamed.stickers.isEmpty() || renamed.count == 0)
            m_pack = renamed;
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        setError(StickerActions::failureText(std::current_exception()));
        co_return;
    }
    refresh();
    if (store)
        runDetached(store->refresh(), StickerEditorLocal::kArea, QStringLiteral("store refresh"));
}

// A failed delete leaves the screen open with the reason; closing happens only after the store has
// accepted it.
QCoro::Task<> StickerPackEditorScreen::deletePack()
{
    QPointer<StickersStore> store = StickerActions::storeOf(this);
    const bool yes = co_await whileAlive(
        this,
        confirmDialog(this, QStringLiteral("Delete pack?"),
                      QStringLiteral("“") + m_pack.title +
                          QStringLiteral("” will disappear from everyone’s stickers. Stickers already sent "
                                         "stay in their chats."),
                      QStringLiteral("Delete"), true, QStringLiteral("editor-delete-confirm")));
    if (!yes || !store)
        co_return;
    try {
        co_await whileAlive(this, store->deletePack(m_pack.id));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        setError(StickerActions::failureText(std::current_exception()));
        co_return;
    }
    // Not bound to this screen by whileAlive, since the next step closes it.
    if (store)
        runDetached(store->refresh(), StickerEditorLocal::kArea, QStringLiteral("store refresh"));
    PopupRouting::closeScreen(this);
}

void StickerPackEditorScreen::copyLink()
{
    QGuiApplication::clipboard()->setText(m_pack.link);
    showSnackBar(this, QStringLiteral("Link copied"), 4000);
}
