/*
 * Loads a channel's figures and shows them as cards, followed by the best posts. load() moves
 * through loading to either figures or an error and calls refresh() after each change; build()
 * fills the column from m_loading, m_error and m_figures alone. The helpers in AnalyticsParts make
 * the labels and cards, and carry the spoken names along with the visible text.
 */
#include "features/channels/ChannelAnalyticsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "services/channels/ChannelService.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace AnalyticsParts {

QLabel *figureLabel(const QString &text, int size, const QColor &color, QWidget *parent,
                    int weight = QFont::Normal)
{
    auto *label = new QLabel(text, parent);
    // Previews are what subscribers wrote: shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(size, weight));
    // name() without a format drops the alpha, so the text colour is always opaque.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    label->setWordWrap(true);
    return label;
}

// One figure: the value large, its label and an optional note under it, in
// a box with a thin border.
QWidget *figureCard(const QString &key, const QString &label, qint64 value, const QString &note = {})
{
    const AppColors &c = colors();
    auto *box = new QFrame;
    box->setObjectName(key);
    // Selecting by name keeps the border off the labels inside: QLabel is itself a QFrame and
    // would match a plain QFrame rule. HexArgb preserves the divider's transparency.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                           .arg(key, c.divider.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(2);
    column->addWidget(figureLabel(QString::number(value), 24, c.text, box, QFont::DemiBold));
    column->addWidget(figureLabel(label, 13, c.textMuted, box));
    if (!note.isEmpty()) {
        QLabel *noted = figureLabel(note, 12, c.textMuted, box);
        noted->setObjectName(key + QStringLiteral("-note"));
        column->addWidget(noted);
    }
    // A card without a note, as tall as its neighbour, keeps its figure at the top.
    column->addStretch(1);
    // Reads the card as one sentence, such as "Subscribers: 120, +5 this week"; without a note it
    // ends after the number.
    box->setAccessibleName(label + QStringLiteral(": ") + QString::number(value) +
                           (note.isEmpty() ? QString() : QStringLiteral(", ") + note));
    return box;
}

// Equal stretch makes both cards the same width, and adding them to the layout gives them the row
// as parent.
QWidget *figurePair(QWidget *left, QWidget *right)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return row;
}

QString countedWord(qint64 count, const QString &one, const QString &many)
{
    // Just 1 takes the singular: "1 view", but "0 views" and "2 views".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace AnalyticsParts

using namespace AnalyticsParts;

ChannelAnalyticsScreen::ChannelAnalyticsScreen(QString chatId, QWidget *parent)
    : AdminScreen(QStringLiteral("Analytics"), parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("channel-analytics-screen"));
    refresh();
    // The load waits for the event loop, so the caller can place the screen first; load() looks up
    // its scope from this widget. With the screen as context, the timer is dropped if the screen
    // is destroyed before then.
    QTimer::singleShot(
        0, this, [this] { runDetached(load(), QStringLiteral("analytics"), QStringLiteral("load failed")); });
}

QString ChannelAnalyticsScreen::joinedNote(qint64 joined)
{
    // Zero gets its own wording, as "+0 this week" would read oddly; 5 becomes "+5 this week".
    return joined != 0 ? QStringLiteral("+") + QString::number(joined) + QStringLiteral(" this week")
                       : QStringLiteral("none joined this week");
}

QString ChannelAnalyticsScreen::postLine(const TopPost &post)
{
    // Gives, for example, "1 view · 3 comments".
    return countedWord(post.viewCount, QStringLiteral("view"), QStringLiteral("views")) +
           QStringLiteral(" · ") +
           countedWord(post.commentCount, QStringLiteral("comment"), QStringLiteral("comments"));
}

// Also serves as the retry action, so it resets what an earlier run left behind.
QCoro::Task<> ChannelAnalyticsScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChannelService> channels = scope ? scope->channels() : nullptr;
    // Without a scope or service it ends before any state changes, and the screen keeps what it
    // shows.
    if (!channels)
        co_return;
    m_loading = true;
    m_error.reset();
    // Earlier figures may still be stored at this point, but build() tests m_loading first and
    // shows the loading view instead.
    refresh();
    // The lines below use the screen without a check of their own and rely on settleWhileAlive()
    // not to resume them once it has gone.
    Settled<ChannelAnalytics> loaded = co_await settleWhileAlive(this, channels->analytics(m_chatId));
    m_loading = false;
    if (loaded.ok()) {
        // Any error was already cleared before the await, so build() goes on to the figures.
        m_figures = std::move(*loaded.value);
    } else {
        // No partial figures stay.
        m_figures.reset();
        m_error = failureText(loaded.error,
                              QStringLiteral("Something went wrong. Check your connection and try again."),
                              QStringLiteral("analytics"));
    }
    // m_loading, m_error and m_figures must all be settled by now, since build() chooses its view
    // from them.
    refresh();
}

// Shows one of three views, tested in this order: loading, failure, figures. The first two return
// early, so the code below them can count on m_figures being set.
void ChannelAnalyticsScreen::build(QVBoxLayout *column)
{
    if (m_loading) {
        column->addWidget(new LoadingState(QStringLiteral("Loading analytics…")), 1);
        return;
    }
    // Also covers the case where nothing was loaded and no error was recorded; the general
    // sentence then stands in for the error text.
    if (m_error || !m_figures) {
        auto *failed =
            new ErrorStateView(m_error.value_or(QStringLiteral("Analytics are unavailable.")), [this] {
                runDetached(load(), QStringLiteral("analytics"), QStringLiteral("load failed"));
            });
        failed->setObjectName(QStringLiteral("analytics-error"));
        column->addWidget(failed, 1);
        return;
    }
    const ChannelAnalytics &f = *m_figures;
    const AppColors &c = colors();
    column->addWidget(
        figurePair(figureCard(QStringLiteral("stat-subscribers"), QStringLiteral("Subscribers"),
                              f.subscriberCount, joinedNote(f.joinedLast7Days)),
                   figureCard(QStringLiteral("stat-posts"), QStringLiteral("Posts"), f.postCount)));
    column->addWidget(figurePair(
        figureCard(QStringLiteral("stat-total-views"), QStringLiteral("Total views"), f.totalViews),
        figureCard(QStringLiteral("stat-average-views"), QStringLiteral("Average per post"),
                   f.averageViews)));
    QLabel *heading = figureLabel(QStringLiteral("Best posts"), 15, c.text, nullptr, QFont::DemiBold);
    heading->setContentsMargins(16, 8, 16, 0);
    column->addWidget(heading);
    // There is no return here: the loop below simply has nothing to do, and the closing note still
    // follows.
    if (f.topPosts.isEmpty()) {
        auto *none = new EmptyStateView(QStringLiteral("Nothing has been read yet."));
        none->setObjectName(QStringLiteral("analytics-no-posts"));
        column->addWidget(none);
    }
    int index = 0;
    for (const TopPost &post : f.topPosts) {
        auto *row = new QWidget;
        // Numbered from 0 in the order of the list, so the first row is "top-post-0".
        row->setObjectName(QStringLiteral("top-post-%1").arg(index++));
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(16, 4, 16, 4);
        lines->setSpacing(2);
        // A post without preview text is represented by its type, so the row is not left blank.
        QLabel *preview = figureLabel(post.preview.isEmpty() ? post.type : post.preview, 15, c.text, row);
        // At most two lines: a longer preview loses its end, not its start.
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Measured from the label's own font, so the two-line limit follows the font size.
        preview->setMaximumHeight(QFontMetrics(preview->font()).lineSpacing() * 2);
        lines->addWidget(preview);
        QLabel *figures = figureLabel(postLine(post), 13, c.textMuted, row);
        // The same name is used in each row, so look it up within a row, not across the screen.
        figures->setObjectName(QStringLiteral("top-post-figures"));
        lines->addWidget(figures);
        // preview->text() is the full text, so the spoken name keeps what the two-line limit cuts
        // off on screen.
        row->setAccessibleName(preview->text() + QStringLiteral(", ") + postLine(post));
        column->addWidget(row);
    }
    QLabel *note =
        figureLabel(QStringLiteral("A view is one person, not one page load — reopening a channel does not "
                                   "inflate the numbers."),
                    12, c.textMuted, nullptr);
    // The side margins of 16 match those of the cards, the heading and the post rows, which keeps
    // their left edges in line.
    note->setContentsMargins(16, 8, 16, 0);
    column->addWidget(note);
}
