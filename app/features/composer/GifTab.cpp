/*
 * Builds a GIF search panel: a field, a grid of results and a body that swaps the grid for
 * loading, error or empty states. Typing restarts a timer and Return skips it; both end in load, a
 * coroutine that clears or extends the model. showBody picks the view from m_notSetUp, the model's
 * row count, m_loading and m_error, so load sets those before calling it. m_request numbers the
 * searches, so that an answer to an earlier one is thrown away. Scrolling near the bottom asks
 * load for the next page through m_next.
 */
#include "features/composer/GifTab.h"

#include "core/Async.h"
#include "features/composer/GifTileDelegate.h"
#include "models/GifResultsModel.h"
#include "services/media/CachedImage.h"
#include "services/session/SessionService.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/TileGrid.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace GifTabLocal {

constexpr int kColumns = 3;
// Half goes on each side of the grid, and layoutGrid takes the whole 4 off the width again.
constexpr int kGap = 4;
const QString kArea = QStringLiteral("gifs");

} // namespace GifTabLocal

GifTab::GifTab(Search search, QWidget *parent)
    : QWidget(parent), m_search(std::move(search)), m_field(new QLineEdit(this)),
      m_debounce(new QTimer(this)), m_body(new StateStack(this)), m_grid(new QListView(m_body)),
      m_model(new GifResultsModel(this))
{
    setObjectName(QStringLiteral("gif-tab"));
    const AppColors &c = colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(4);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 0, 8, 0);
    m_field->setObjectName(QStringLiteral("gif-search"));
    m_field->setPlaceholderText(QStringLiteral("Search GIFs"));
    m_field->addAction(Icons::icon(QStringLiteral("search"), c.textMuted), QLineEdit::LeadingPosition);
    m_field->setClearButtonEnabled(true);
    searchRow->addWidget(m_field, 1);
    auto *attribution = new QLabel(QStringLiteral("Powered by GIPHY"), this);
    attribution->setObjectName(QStringLiteral("gif-attribution"));
    attribution->setFont(AppTheme::font(11));
    attribution->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    searchRow->addWidget(attribution);
    column->addLayout(searchRow);
    column->addWidget(m_body, 1);

    m_grid->setObjectName(QStringLiteral("gif-grid"));
    m_grid->setAccessibleName(QStringLiteral("GIFs"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new GifTileDelegate(m_grid));
    PaintedRows::attach(m_grid);
    TileGrid::setUp(m_grid);
    m_grid->setContentsMargins(GifTabLocal::kGap / 2, GifTabLocal::kGap / 2, GifTabLocal::kGap / 2,
                               GifTabLocal::kGap / 2);
    m_body->addWidget(m_grid);
    connect(&CachedImage::instance(), &CachedImage::loaded, m_grid->viewport(),
            [this] { m_grid->viewport()->update(); });
    onItemChosen(m_grid, this, [this](const QModelIndex &index) {
        if (const Gif *gif = m_model->gifAt(index.row()))
            emit gifChosen(*gif);
    });
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &GifTab::maybeLoadMore);

    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this,
            [this] { runDetached(load(true), GifTabLocal::kArea, QStringLiteral("search")); });
    // Each edit restarts the timer, so the search runs once typing has paused for kDebounceMs.
    connect(m_field, &QLineEdit::textEdited, m_debounce, qOverload<>(&QTimer::start));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The clear button empties the field without an edit.
        if (text.isEmpty() && !m_debounce->isActive())
            m_debounce->start();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Stops a pending timer so the same text is not searched a second time.
        m_debounce->stop();
        runDetached(load(true), GifTabLocal::kArea, QStringLiteral("search"));
    });
    showBody();
    runDetached(load(true), GifTabLocal::kArea, QStringLiteral("search"));
}

QString GifTab::emptyText() const
{
    const QString query = m_field->text().trimmed();
    return query.isEmpty() ? QStringLiteral("No GIFs to show right now.")
                           : QStringLiteral("No GIFs found for \"") + query + QStringLiteral("\".");
}

// Makes a new button on each call, because showBody builds its states afresh; the colours are read
// at that moment.
QWidget *GifTab::pickFileButton()
{
    auto *button = new QPushButton(Icons::icon(QStringLiteral("gallery"), colors().accent),
                                   QStringLiteral("Choose a GIF from your phone"));
    button->setObjectName(QStringLiteral("gif-pick-file"));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px;"
                                         " padding: 8px 16px; font-weight: 600; background: transparent; }")
                              .arg(colors().accent.name(), colors().divider.name()));
    connect(button, &QPushButton::clicked, this, &GifTab::pickFileRequested);
    return button;
}

void GifTab::showBody()
{
    // The order of the checks sets what wins: the not-set-up notice hides everything else, and
    // loaded rows stay visible while a further page loads or fails.
    if (m_notSetUp) {
        m_body->showScrolledState(
            new EmptyStateView(QStringLiteral("GIF search isn't set up yet"), pickFileButton()));
        return;
    }
    if (m_model->rowCount() > 0) {
        m_body->showState(nullptr, m_grid);
        return;
    }
    // Centred states scroll when the panel is too short for them.
    if (m_loading)
        m_body->showScrolledState(
            new LoadingState(QStringLiteral("Loading GIFs"), LoadingState::Look::Spinner));
    else if (m_error)
        m_body->showScrolledState(new ErrorStateView(
            *m_error, [this] { runDetached(load(true), GifTabLocal::kArea, QStringLiteral("retry")); }));
    else
        m_body->showScrolledState(new EmptyStateView(emptyText(), pickFileButton()));
}

QCoro::Task<> GifTab::load(bool reset)
{
    // A next page needs a cursor and no load in progress; a reset goes ahead regardless and
    // supersedes whatever is running.
    if (!reset && (m_loading || !m_next))
        co_return;
    // Only a reset takes a new number; a further page belongs to the current search, so a later
    // reset makes it stale too.
    if (reset)
        ++m_request;
    const quint64 request = m_request;
    m_loading = true;
    m_error.reset();
    if (reset) {
        m_model->clear();
        m_next.reset();
    }
    showBody();
    // Without a search function there is nothing to wait for, so loading ends at once.
    if (!m_search) {
        m_loading = false;
        showBody();
        co_return;
    }
    // The tab can be destroyed while the search is awaited, so self is tested before any member is
    // read afterwards.
    QPointer<GifTab> self(this);
    const std::optional<QString> cursor = reset ? std::nullopt : m_next;
    std::optional<GifPage> page;
    std::exception_ptr failure;
    try {
        page = co_await m_search(m_field->text().trimmed(), cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    // The tab went away, or a newer search started: this answer is stale.
    if (!self || self->m_request != request)
        co_return;
    // Cleared only past the stale check: when an outdated answer arrives, m_loading belongs to the
    // newer request.
    m_loading = false;
    // m_next is left alone on failure, so after a failed page a later scroll near the end can ask
    // for it again.
    if (failure) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure);
        if (refusal) {
            m_notSetUp = refusal->code == QLatin1String("gifs_unavailable") || refusal->status == 404;
            m_error = refusal->message;
        } else {
            m_error = QStringLiteral("Something went wrong. Check your connection and try again.");
        }
        showBody();
        co_return;
    }
    m_notSetUp = false;
    m_model->append(page->items);
    // No cursor in the answer means there are no more pages, and load(false) then returns at once.
    m_next = page->nextCursor;
    showBody();
    layoutGrid();
}

void GifTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutGrid();
}

void GifTab::layoutGrid()
{
    using namespace GifTabLocal;
    // The width the cells share leaves room for the scroll bar, so three
    // fit whether or not it shows.
    const int width =
        m_grid->width() - m_grid->verticalScrollBar()->sizeHint().width() - 2 * m_grid->frameWidth() - kGap;
    // With a grid width of 320, a 14 pixel scroll bar and a frame of 1, 320 - 14 - 2 - 4 leaves
    // 300 and cells of 100. The floor of 24 keeps the cell size positive while the grid is still
    // very narrow.
    const int cell = std::max(24, width / GifTabLocal::kColumns);
    m_grid->setGridSize(QSize(cell, cell));
}

void GifTab::maybeLoadMore()
{
    const QScrollBar *bar = m_grid->verticalScrollBar();
    if (m_model->rowCount() == 0 || !m_next || m_loading)
        return;
    // What counts is the distance left to the bottom, so the next page can be requested before the
    // end is reached.
    if (std::max(0, bar->maximum() - bar->value()) < kPageAhead)
        runDetached(load(false), GifTabLocal::kArea, QStringLiteral("next page"));
}
