/*
 * Lays out the search field, a status text, a spinner and two step buttons as a thin view over an
 * InChatSearch. Input goes straight to the search object, and its changed signal leads back to
 * refresh, which derives the whole display from the search's current state. The bar keeps no copy
 * of the query, hits or index, so the two cannot drift apart.
 */
#include "features/thread/InChatSearchBar.h"

#include "features/home/HomePage.h"
#include "features/thread/InChatSearch.h"
#include "features/viewers/ViewerSpinner.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

// The search object is used without a null check and is not owned by the bar, so it has to outlive
// it.
InChatSearchBar::InChatSearchBar(InChatSearch *search, QWidget *parent) : QWidget(parent), m_search(search)
{
    setObjectName(QStringLiteral("in-chat-search-bar"));
    setFixedHeight(56);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    QToolButton *close = HomePage::iconButton(QStringLiteral("back"), QStringLiteral("Close search"),
                                              QStringLiteral("in-chat-search-close"), this);
    connect(close, &QToolButton::clicked, this, &InChatSearchBar::closeRequested);
    row->addWidget(close);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("in-chat-search-field"));
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setAccessibleName(QStringLiteral("Search in chat"));
    m_field->setFrame(false);
    m_field->setFont(AppTheme::font(15));
    // textEdited reports the user's edits only; text set from code would not start a search.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_search->search(text); });
    // Passing true skips the typing pause, and search also cancels the timer, so Enter does not
    // cause a second request for the same text.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_search->search(m_field->text(), true); });
    row->addWidget(m_field, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("in-chat-search-status"));
    m_status->setFont(AppTheme::font(13));
    row->addWidget(m_status);
    m_busy = new ViewerSpinner(24, colors().accent, this);
    m_busy->setObjectName(QStringLiteral("in-chat-search-busy"));
    m_busy->setAccessibleName(QStringLiteral("Searching"));
    m_busy->hide();
    row->addWidget(m_busy);
    m_older = HomePage::iconButton(QStringLiteral("expand-less"), QStringLiteral("Older match"),
                                   QStringLiteral("in-chat-search-older"), this);
    connect(m_older, &QToolButton::clicked, m_search, &InChatSearch::older);
    row->addWidget(m_older);
    m_newer = HomePage::iconButton(QStringLiteral("expand-more"), QStringLiteral("Newer match"),
                                   QStringLiteral("in-chat-search-newer"), this);
    connect(m_newer, &QToolButton::clicked, m_search, &InChatSearch::newer);
    row->addWidget(m_newer);
    connect(m_search, &InChatSearch::changed, this, &InChatSearchBar::refresh);
    // The search may already hold results or be running when the bar is built, so the first
    // display cannot wait for a signal.
    refresh();
}

void InChatSearchBar::refresh()
{
    const AppColors &c = colors();
    QString text;
    QColor colour = c.textMuted;
    m_busy->setVisible(m_search->busy());
    // Busy is tested first because the previous query and hits are still in place during a new
    // search, and their count would look like the new answer.
    if (m_search->busy()) {
        // The spinner says it; no text.
    } else if (m_search->error()) {
        text = *m_search->error();
        // A failed search also leaves a query and an empty list, so the error has to be tested
        // before the count, which would otherwise read "No results".
        colour = c.danger;
    } else if (!m_search->query().isEmpty()) {
        const qsizetype hits = m_search->results().size();
        // The index counts from 0 and the label from 1: index 0 of 12 hits reads "1 of 12".
        text = hits == 0 ? QStringLiteral("No results")
                         : QStringLiteral("%1 of %2").arg(m_search->index() + 1).arg(hits);
    }
    m_status->setText(text);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // With 3 hits, index 0 enables only the older button, index 1 both, and index 2 only the newer
    // one. With no hits the comparison is 0 < -1, so both are disabled.
    m_older->setEnabled(m_search->index() < m_search->results().size() - 1);
    m_newer->setEnabled(m_search->index() >= 1);
}
