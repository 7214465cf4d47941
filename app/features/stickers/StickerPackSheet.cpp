/*
 * Shows one sticker pack in a modal dialog, given ready or looked up by id or short name, where
 * the person can add or remove it, copy its link, edit their own or send a sticker. load() fetches
 * the pack and showPack() fills the page from m_pack; until there is a pack, the stack shows a
 * spinner or an error with a retry. fitHeight() follows changes of content to size the dialog. The
 * sheet is deleted on close, so what is needed afterwards is copied out first, and notices go to
 * the opener.
 */
#include "features/stickers/StickerPackSheet.h"

#include "core/AppLock.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerPackEditorScreen.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace StickerPackSheetLocal {

// %1 colours the normal text and border, %2 the disabled ones. The sheet is built on each call, so
// it takes the colours current at that moment.
QString outlinedDanger()
{
    return AppTheme::scaled(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                       " border-radius: 8px; font-size: 15px; font-weight: 600; }"
                       "QPushButton:disabled { color: %2; border-color: %2; }")
            .arg(colors().danger.name(), colors().textMuted.name()));
}

} // namespace StickerPackSheetLocal

// m_idOrShortName may read pack->id, so it has to be declared ahead of m_pack, which moves the
// pack away. In the same way m_stack must come before m_content, and m_content before the widgets
// it parents. Without an opener the dialog has no parent.
StickerPackSheet::StickerPackSheet(QWidget *opener, QString idOrShortName, std::optional<StickerPack> pack,
                                   StickerActions::SendSticker onSend)
    : QDialog(opener ? opener->window() : nullptr), m_opener(opener),
      m_idOrShortName(idOrShortName.isEmpty() && pack ? pack->id : std::move(idOrShortName)),
      m_pack(std::move(pack)), m_onSend(std::move(onSend)), m_stack(new StateStack(this)),
      m_content(new QWidget(m_stack)), m_title(new QLabel(m_content)),
      m_edit(new QPushButton(QStringLiteral("Edit"), m_content)), m_share(new QToolButton(m_content)),
      m_grid(new StickerGridView(m_content)),
      m_empty(new EmptyStateView(QStringLiteral("This pack has no stickers yet."), nullptr, m_content)),
      m_error(new QLabel(m_content)), m_toggle(new QPushButton(m_content))
{
    setObjectName(QStringLiteral("sticker-pack-sheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    const AppColors &c = colors();
    setStyleSheet(QStringLiteral("QDialog#sticker-pack-sheet { background: %1; }").arg(c.surface.name()));
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_title->setObjectName(QStringLiteral("sticker-pack-title"));
    m_title->setFont(AppTheme::font(20, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    m_edit->setObjectName(QStringLiteral("sticker-pack-edit"));
    m_edit->setStyleSheet(DialogStyle::textButton());
    m_share->setObjectName(QStringLiteral("sticker-pack-share"));
    m_share->setToolTip(QStringLiteral("Copy link"));
    m_share->setAccessibleName(QStringLiteral("Copy link"));
    m_share->setAutoRaise(true);
    m_share->setIcon(Icons::icon(QStringLiteral("link"), c.textMuted));
    header->addWidget(m_title, 1);
    header->addWidget(m_edit, 0, Qt::AlignTop);
    header->addWidget(m_share, 0, Qt::AlignTop);
    column->addLayout(header);
    m_grid->setMaxCell(96);
    m_grid->gridModel()->setHeaders(false);
    // As tall as its stickers, up to the room the sheet has left.
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Queued, so the height is measured after the view's own handling of the reset has finished.
    connect(m_grid->gridModel(), &QAbstractItemModel::modelReset, this, &StickerPackSheet::fitHeight,
            Qt::QueuedConnection);
    m_grid->setObjectName(QStringLiteral("sticker-pack-grid"));
    column->addWidget(m_grid, 1);
    column->addWidget(m_empty, 1);
    m_error->setObjectName(QStringLiteral("sticker-pack-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    m_error->hide();
    column->addWidget(m_error);
    m_toggle->setObjectName(QStringLiteral("sticker-pack-toggle"));
    m_toggle->setFixedHeight(48);
    column->addWidget(m_toggle);
    m_stack->addWidget(m_content);

    connect(m_edit, &QPushButton::clicked, this, &StickerPackSheet::edit);
    connect(m_share, &QToolButton::clicked, this, &StickerPackSheet::copyLink);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        runDetached(whileAlive(this, toggleInstalled()), QStringLiteral("stickers"),
                    QStringLiteral("pack change failed"));
    });
    // Without a send callback there is nothing a tap could do, so taps are off.
    m_grid->setTapsEnabled(bool(m_onSend));
    connect(m_grid, &StickerGridView::stickerTapped, this, [this](const Sticker &sticker) {
        // Copied before close(), which leads to the sheet's deletion and with it the loss of
        // m_onSend.
        StickerActions::SendSticker send = m_onSend;
        close();
        if (send)
            send(sticker);
    });
    connect(m_grid, &StickerGridView::stickerMenuRequested, this, [this](const Sticker &sticker) {
        // The menu belongs to the opener while that exists, so it isn't tied to the sheet's
        // shorter life.
        runDetached(StickerActions::tileMenu(m_opener ? m_opener.data() : this, sticker, false, {}),
                    QStringLiteral("stickers"), QStringLiteral("favourite change failed"));
    });
    // With a pack passed in, this shows it at once and load() only brings it up to date. Without
    // one, showPack() returns at once and load() puts up the spinner.
    showPack();
    fitHeight();
    runDetached(whileAlive(this, load()), QStringLiteral("stickers"), QStringLiteral("pack not loaded"));
}

// The returned sheet may not be on screen yet, and it is deleted once closed, so a caller that
// keeps the pointer has to watch for that.
StickerPackSheet *StickerPackSheet::present(QWidget *opener, QString idOrShortName,
                                            std::optional<StickerPack> pack,
                                            StickerActions::SendSticker onSend)
{
    auto *sheet = new StickerPackSheet(opener, std::move(idOrShortName), std::move(pack), std::move(onSend));
    sheet->setWindowModality(Qt::WindowModal);
    // Opened from a link or a screen while the lock is up, it waits for the unlock.
    AppLock::instance().whenUnlocked(sheet, [sheet] { sheet->QDialog::open(); });
    return sheet;
}

// Also serves as the retry of the error page. m_pack is still empty then, so the spinner comes up
// again in place of the error.
QCoro::Task<> StickerPackSheet::load()
{
    StickersStore *store = StickerActions::storeOf(m_opener ? m_opener.data() : this);
    if (!store)
        co_return;
    if (!m_pack) {
        auto *loading =
            new LoadingState(QStringLiteral("Loading sticker pack"), LoadingState::Look::Spinner, m_stack);
        loading->setFixedHeight(160);
        m_stack->showState(loading);
        fitHeight();
    }
    try {
        StickerPack answer = co_await whileAlive(this, store->pack(m_idOrShortName));
        m_pack = std::move(answer);
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // Empty when the failure wasn't an answer from the server, such as a lost connection; the
        // general failure text is used then.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        // A pack already shown stays as it is.
        if (m_pack)
            co_return;
        const QString text = refusal && refusal->status == 404
                                 ? QStringLiteral("This sticker pack doesn't exist or was deleted.")
                                 : StickerActions::failureText(std::current_exception());
        m_stack->showState(new ErrorStateView(
            text,
            [this] {
                runDetached(whileAlive(this, load()), QStringLiteral("stickers"),
                            QStringLiteral("pack not loaded"));
            },
            m_stack));
        fitHeight();
        co_return;
    }
    showPack();
}

// Fits the dialog to the page now showing in the stack, whether that is the pack, the spinner or
// an error. It has to run again whenever that page or its content changes.
void StickerPackSheet::fitHeight()
{
    // In a window 600 px high the sheet may take 600 * 0.85 = 510 px, or kMaxHeight if that is
    // smaller.
    const int windowHeight = parentWidget() ? parentWidget()->height() : kMaxHeight;
    const int most = std::min(kMaxHeight, int(windowHeight * 0.85));
    setMaximumHeight(most);
    QWidget *page = m_stack->currentWidget();
    if (!page)
        return;
    // Changes to texts or visibility only mark the layout as outdated; activating it makes the
    // size asked for below current.
    if (QLayout *column = page->layout())
        column->activate();
    // Wrapped labels grow taller as the width shrinks, so the height is asked for at the sheet's
    // fixed width where the page supports it.
    const int wanted = page->hasHeightForWidth() ? page->heightForWidth(kWidth) : page->sizeHint().height();
    // A scroll bar that came and went would change the columns and with
    // them the height: the stickers get one only when they cannot all show.
    m_grid->setVerticalScrollBarPolicy(wanted > most ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The lower bound matters for a page without a size hint, whose height would be -1.
    resize(kWidth, std::clamp(wanted, 1, most));
}

// Switches the stack from spinner or error to the content, so m_pack must be set before the call.
void StickerPackSheet::showPack()
{
    if (!m_pack)
        return;
    m_stack->showState(nullptr, m_content);
    // At most two lines: the title is cut to about two lines' width, and
    // the label holds no more than two.
    const QFontMetrics metrics(m_title->font());
    // The 32 is the column's 16 px margin on both sides. An own pack also has the Edit button in
    // the header, so more is held back: the line is kWidth - 142 wide, against kWidth - 72 for
    // others.
    const int lineWidth = kWidth - 32 - (m_pack->isMine ? 110 : 40);
    m_title->setText(
        metrics.elidedText(m_pack->title, Qt::ElideRight, lineWidth * 2 - metrics.averageCharWidth() * 6));
    m_title->setMaximumHeight(metrics.lineSpacing() * 2 + 4);
    m_edit->setVisible(m_pack->isMine);
    // Exactly one of the grid and the empty notice is visible.
    const bool empty = m_pack->stickers.isEmpty();
    m_grid->setVisible(!empty);
    m_empty->setVisible(empty);
    m_grid->setSections(
        {{QStringLiteral("pack-") + m_pack->id, m_pack->title, m_pack->stickers, m_pack->id}});
    refreshToggle();
    fitHeight();
}

// Sets the button from m_pack->installed and m_busy, so both must be up to date before the call.
void StickerPackSheet::refreshToggle()
{
    if (!m_pack)
        return;
    const bool installed = m_pack->installed;
    // While busy a spinner stands in place of the label.
    m_toggle->setText(m_busy ? QString()
                      : installed
                          ? QStringLiteral("Remove stickers")
                          : QStringLiteral("Add ") + countOf(m_pack->count, QStringLiteral("sticker")));
    // Read back from the text just set, so it has to come after it. While busy the text is empty,
    // and a screen reader would otherwise have nothing to say.
    m_toggle->setAccessibleName(m_busy ? QStringLiteral("Working") : m_toggle->text());
    // Made on the first call and reused; only its colour, place and visibility change later.
    if (!m_spinner) {
        m_spinner = new ProgressIndicator(m_toggle);
        m_spinner->setObjectName(QStringLiteral("sticker-pack-toggle-spinner"));
        m_spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
    }
    m_spinner->setColor(installed ? colors().danger : colors().background);
    // Centred again on each call, since the button's width may have changed since the last one.
    m_spinner->move((m_toggle->width() - m_spinner->width()) / 2,
                    (m_toggle->height() - m_spinner->height()) / 2);
    m_spinner->setVisible(m_busy);
    m_toggle->setStyleSheet(installed ? StickerPackSheetLocal::outlinedDanger()
                                      : DialogStyle::primaryButton());
    // An empty pack can't be added, but one already installed can still be removed.
    m_toggle->setEnabled(!m_busy && (installed || !m_pack->stickers.isEmpty()));
}

// Empty text hides the label. Either way the page's height changes, so the dialog is fitted again.
void StickerPackSheet::showActionError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    fitHeight();
}

// Does nothing while an earlier change is still running, so a second click can't send the opposite
// request.
QCoro::Task<> StickerPackSheet::toggleInstalled()
{
    StickersStore *store = StickerActions::storeOf(m_opener ? m_opener.data() : this);
    if (!m_pack || m_busy || !store)
        co_return;
    // A copy, because load() may replace m_pack during the wait; the request and the notice keep
    // to the pack as it was when clicked.
    const StickerPack pack = *m_pack;
    const bool wanted = !pack.installed;
    m_busy = true;
    showActionError({});
    refreshToggle();
    try {
        co_await whileAlive(this, store->setInstalled(pack, wanted));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // Cleared before refreshToggle(), or the button would stay disabled with its spinner.
        // m_pack is untouched, so the old label returns and the click can be repeated.
        m_busy = false;
        showActionError(StickerActions::failureText(std::current_exception()));
        refreshToggle();
        co_return;
    }
    m_busy = false;
    m_pack = pack.copyWith(wanted);
    refreshToggle();
    // Shown on the opener, which outlasts the sheet if the person closes it right away.
    if (m_opener)
        showSnackBar(m_opener, QStringLiteral("“") + pack.title +
                                   (wanted ? QStringLiteral("” added to your stickers")
                                           : QStringLiteral("” removed from your stickers")));
}

// The link comes with the pack, so there is nothing to copy until one is there.
void StickerPackSheet::copyLink()
{
    if (!m_pack)
        return;
    QGuiApplication::clipboard()->setText(m_pack->link);
    if (m_opener)
        showSnackBar(m_opener, QStringLiteral("Link copied"), 4000);
}

void StickerPackSheet::edit()
{
    if (!m_pack || !m_pack->isMine)
        return;
    // Pack and opener are copied to locals because the members go with the sheet after close(). If
    // the opener is gone too, no editor is created.
    const StickerPack pack = *m_pack;
    QPointer<QWidget> opener = m_opener;
    close();
    if (opener)
        PopupRouting::openScreen(opener, new StickerPackEditorScreen(pack));
}
