/*
 * Shows the settings that match a query, or a message when none do. setQuery() hands the text to
 * the model and then picks the list or the empty page by the row count. Choosing an item emits
 * opened() with its target name, and the owner decides what to open.
 */
#include "features/settings/SettingsSearchResults.h"

#include "features/settings/SettingsSearchDelegate.h"
#include "models/SettingsSearchModel.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

SettingsSearchResults::SettingsSearchResults(QWidget *parent)
    : QWidget(parent), m_model(new SettingsSearchModel(this))
{
    setObjectName(QStringLiteral("settings-search-results"));
    m_stack = new QStackedLayout(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("settings-search-list"));
    m_view->setAccessibleName(QStringLiteral("Matching settings"));
    m_view->setModel(m_model);
    // A view does not take ownership of its delegate, so the parent given here is what deletes it.
    m_view->setItemDelegate(new SettingsSearchDelegate(m_view));
    PaintedRows::attach(m_view);
    m_view->setFrameShape(QFrame::NoFrame);
    // Valid because the delegate returns the same size for each index; rows of differing height
    // would be laid out wrongly.
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setMouseTracking(true);
    m_view->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(colors().background.name()));
    const auto open = [this](const QModelIndex &index) {
        emit opened(index.data(SettingsSearchModel::TargetRole).toString());
    };
    onItemChosen(m_view, this, open);
    // The first page added becomes the current one, so the list shows before any query is set.
    m_stack->addWidget(m_view);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("settings-search-empty"));
    auto *column = new QVBoxLayout(m_empty);
    column->addStretch(1);
    auto *icon = new QLabel(m_empty);
    icon->setObjectName(QStringLiteral("settings-search-empty-icon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Icons::pixmap(QStringLiteral("search-off"), 40, colors().textMuted, devicePixelRatioF()));
    column->addWidget(icon);
    column->addSpacing(12);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("settings-search-empty-text"));
    // The message repeats what was typed, so markup in it must appear as plain characters.
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
    column->addWidget(m_emptyText);
    column->addStretch(1);
    m_stack->addWidget(m_empty);
}

void SettingsSearchResults::setQuery(const QString &text)
{
    // The model has to take the query first, because the row count read next decides the page.
    m_model->setQuery(text);
    const bool none = m_model->rowCount() == 0;
    // The message is written only when it will be seen, so after a later match the label still
    // holds the old text.
    if (none)
        m_emptyText->setText(QStringLiteral("No setting matches \"") + text + QStringLiteral("\"."));
    m_stack->setCurrentWidget(none ? m_empty : static_cast<QWidget *>(m_view));
}

// Goes by the visible page, not the label, since the label can hold the message of an earlier
// query. An empty string means the list is showing.
QString SettingsSearchResults::emptyText() const
{
    return m_stack->currentWidget() == m_empty ? m_emptyText->text() : QString();
}
