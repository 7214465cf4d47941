/*
 * Shows the user's links on a stack of three pages: a skeleton before the first load, an error
 * with a retry, or the content, which is either the list or an empty notice. The model drives it:
 * stateChanged runs refresh, which picks the page and the footer, and pageStored leads to
 * fillCheck. Further pages are asked for by scrolling near the end, by fillCheck or by the
 * footer's retry. The list reads the model through a proxy whose extra last row carries the footer
 * widget.
 */
#include "features/drive/SharedLinksView.h"

#include "core/Async.h"
#include "features/drive/DriveSharing.h"
#include "features/drive/DriveSkeleton.h"
#include "features/drive/SharedLinkDelegate.h"
#include "models/SharedLinksModel.h"
#include "models/TrailingRowProxy.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

// Builds the pages and connects the model before the first reload, so that no signal of that load
// is missed. The refresh just before it chooses a page from the model's starting state.
SharedLinksView::SharedLinksView(DriveService *drive, QWidget *parent) : QWidget(parent), m_drive(drive)
{
    setObjectName(u"shared-links"_s);
    m_model = new SharedLinksModel(drive, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_skeleton = new DriveSkeleton(m_stack);
    m_stack->addWidget(m_skeleton);
    m_errorHost = new QWidget(m_stack);
    // Installed now because refresh uses this layout without checking for null.
    new QVBoxLayout(m_errorHost);
    m_stack->addWidget(m_errorHost);
    m_content = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new QListView(m_content);
    m_list->setObjectName(u"links-list"_s);
    m_list->setAccessibleName(u"Shared links"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    // Also makes the scroll bar count in pixels, which the comparisons with kPrefetch rely on; per
    // item it would count rows.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_delegate = new SharedLinkDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    PaintedRows::attach(m_list);
    // The next page's spinner or retry is the list's last row.
    m_rows = new TrailingRowProxy(this);
    m_rows->setSourceModel(m_model);
    m_list->setModel(m_rows);
    column->addWidget(m_list, 1);
    m_empty = new EmptyStateView(u"You haven't shared any links yet."_s, nullptr, m_content);
    m_empty->setObjectName(u"links-empty"_s);
    column->addWidget(m_empty, 1);
    m_stack->addWidget(m_content);

    connect(m_list, &QListView::activated, this, &SharedLinksView::open);
    // Where the style activates on a single click, activated already opens the sheet, and opening
    // here too would do it twice. Keyboard activation comes through activated in either case.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // Activation on a single click depends on the style; a click always opens.
        if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_list))
            open(index);
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const QScrollBar *bar = m_list->verticalScrollBar();
        // After a failed page, scrolling does not ask again; that is left to the retry button.
        if (bar->maximum() - bar->value() < kPrefetch && !m_model->loadMoreError())
            m_model->loadMore();
    });
    connect(m_model, &SharedLinksModel::stateChanged, this, &SharedLinksView::refresh);
    connect(m_model, &SharedLinksModel::pageStored, this, [this] {
        // After layout: a page that leaves the window unfilled pulls the next.
        QTimer::singleShot(0, this, &SharedLinksView::fillCheck);
    });
    connect(m_model, &SharedLinksModel::refreshFailed, this,
            [this](const QString &text) { showSnackBar(this, u"Couldn't refresh links: "_s + text, 4000); });
    refresh();
    m_model->reload();
}

void SharedLinksView::reload()
{
    m_model->reload();
}

// Asks for at most one page per run; pageStored brings it back after the next. Ten 64 px rows in a
// 700 px list give a maximum of 0, so another page is wanted; thirty rows give 1220, at least 600,
// and the chain stops. A failed page also stops it until the retry.
void SharedLinksView::fillCheck()
{
    if (!isVisible() || m_model->loadingMore() || m_model->loadMoreError() || !m_model->hasMore())
        return;
    // An empty page with more to come fills nothing: the next one is wanted.
    if (m_model->rowCount() == 0) {
        m_model->loadMore();
        return;
    }
    // Measured on the rows as they stand now: the footer row that was just
    // taken away must not count as room below.
    m_list->doItemsLayout();
    const QScrollBar *bar = m_list->verticalScrollBar();
    if (bar->maximum() - bar->value() < kPrefetch)
        m_model->loadMore();
}

void SharedLinksView::refresh()
{
    if (!m_model->loaded()) {
        if (m_model->error()) {
            // takeAt gives up only the layout item, so the widget is removed separately, and
            // deferred because its own retry click may have led here. On the first error the
            // layout is empty and deleting null does nothing.
            delete m_errorHost->layout()->takeAt(0);
            for (QWidget *old : m_errorHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                old->deleteLater();
            m_errorHost->layout()->addWidget(new ErrorStateView(
                *m_model->error(), [this] { m_model->retry(); }, m_errorHost));
            m_stack->setCurrentWidget(m_errorHost);
        } else {
            m_stack->setCurrentWidget(m_skeleton);
        }
        emit shown();
        return;
    }
    m_stack->setCurrentWidget(m_content);
    // Counted on the model, not the proxy, so a footer row is never taken for a link.
    const bool empty = m_model->rowCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    refreshFooter();
    emit shown();
}

void SharedLinksView::refreshFooter()
{
    const bool show = m_model->hasMore() && (m_model->loadingMore() || m_model->loadMoreError());
    // The row has to exist before trailingIndex can be used to find or set its widget.
    m_rows->setTrailing(show);
    if (!show)
        return;
    // One footer for as long as the row stays: the retry may be the button
    // being clicked right now.
    QWidget *footer = m_list->indexWidget(m_rows->trailingIndex());
    if (!footer) {
        footer = new QWidget;
        auto *box = new QHBoxLayout(footer);
        box->setContentsMargins(0, 0, 0, 0);
        auto *retry = new QPushButton(Icons::icon(u"rotate"_s, colors().accent, 18),
                                      u"Couldn't load more. Try again"_s, footer);
        retry->setObjectName(u"links-load-more-retry"_s);
        retry->setStyleSheet(DialogStyle::textButton());
        connect(retry, &QPushButton::clicked, this, [this] { m_model->loadMore(); });
        box->addWidget(retry, 0, Qt::AlignCenter);
        auto *spinner = new ProgressIndicator(footer);
        spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
        spinner->setObjectName(u"links-loading-more"_s);
        spinner->setAccessibleName(u"Loading more"_s);
        spinner->setFixedSize(20, 20);
        box->addWidget(spinner, 0, Qt::AlignCenter);
        // The view owns it and lets it go with the row.
        m_list->setIndexWidget(m_rows->trailingIndex(), footer);
    }
    // Both widgets stay in the footer and only their visibility changes. They are looked up by
    // object name with no null check, so these names must match the ones set above.
    const bool failed = m_model->loadMoreError().has_value();
    footer->findChild<QWidget *>(u"links-load-more-retry"_s)->setVisible(failed);
    footer->findChild<QWidget *>(u"links-loading-more"_s)->setVisible(!failed);
}

void SharedLinksView::open(const QModelIndex &index)
{
    const ShareLink *link = SharedLinksModel::linkOf(index);
    if (!link)
        return;
    // Only the id, folder flag and name are known from a link; the other fields keep their
    // defaults.
    DriveItem item;
    item.id = link->itemId;
    item.isFolder = link->isFolder();
    item.name = link->itemName;
    // The closing callback may run after this view is gone, hence the guarded pointer. The item id
    // is copied out because the link pointer need not outlive a change to the model.
    QPointer<SharedLinksView> self(this);
    const QString itemId = link->itemId;
    // The first callback is left empty: the list is brought up to date once, at closing.
    DriveSharing::showShareSheet(
        this, item, link->id, [] {},
        [self, itemId] {
            // When the sheet closes: that item's links as they are now.
            if (self)
                runDetached(self->m_model->patchItem(itemId), u"drive"_s, u"links patch failed"_s);
        });
}
