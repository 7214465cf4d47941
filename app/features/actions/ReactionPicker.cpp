#include "features/actions/ReactionPicker.h"

#include "features/composer/EmojiCatalogue.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

namespace {
constexpr int kColumns = 8;
constexpr int kCell = 40;
constexpr int kMaxRecents = 28;

QStringList &recentList()
{
    static QStringList list;
    return list;
}
} // namespace

ReactionPicker::ReactionPicker(QWidget *context) : QDialog(context ? context->window() : nullptr)
{
    setObjectName(QStringLiteral("reaction-picker"));
    setWindowTitle(QStringLiteral("Reactions"));
    const AppColors &c = colors();
    setStyleSheet(QStringLiteral("QDialog { background: %1; } QListWidget { background: %1; border: none; }"
                                 "QLineEdit { background: %2; color: %3; border: none; border-radius: 8px;"
                                 " padding: 7px 10px; font-size: 14px; }")
                      .arg(c.surface.name(), c.background.name(), c.text.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("reaction-picker-search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    layout->addWidget(m_search);
    m_noRecents = new QLabel(QStringLiteral("No Recents"), this);
    m_noRecents->setObjectName(QStringLiteral("reaction-picker-no-recents"));
    m_noRecents->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; padding: 0 4px;").arg(c.textMuted.name()));
    layout->addWidget(m_noRecents);
    m_grid = new QListWidget(this);
    m_grid->setObjectName(QStringLiteral("reaction-picker-grid"));
    m_grid->setAccessibleName(QStringLiteral("Emoji"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setGridSize(QSize(kCell, kCell));
    m_grid->setFont(AppTheme::font(28));
    m_grid->setFixedSize(kColumns * kCell + 20, 320);
    m_grid->setLayoutMode(QListView::Batched);
    layout->addWidget(m_grid);
    connect(m_search, &QLineEdit::textChanged, this, &ReactionPicker::refill);
    connect(m_grid, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    connect(m_grid, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    refill();
}

void ReactionPicker::refill()
{
    m_grid->clear();
    const QString query = m_search->text().trimmed().toLower();
    auto add = [this](const QString &emoji, const QString &name) {
        auto *item = new QListWidgetItem(emoji, m_grid);
        item->setData(Qt::UserRole, emoji);
        item->setData(Qt::AccessibleTextRole, name);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(kCell, kCell));
    };
    const QList<CatalogueEmoji> &all = EmojiCatalogue::all();
    m_noRecents->setVisible(query.isEmpty() && recentList().isEmpty());
    if (query.isEmpty()) {
        const QStringList recent = recentList();
        for (const QString &emoji : recent)
            add(emoji, emoji);
    }
    const QList<QStringList> &words = EmojiCatalogue::nameWords();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!query.isEmpty() && !all.at(i).name.contains(query) &&
            !std::any_of(words.at(i).cbegin(), words.at(i).cend(),
                         [&](const QString &word) { return word.startsWith(query); }))
            continue;
        add(all.at(i).emoji, all.at(i).name);
    }
}

void ReactionPicker::choose(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    QStringList &recent = recentList();
    recent.removeAll(emoji);
    recent.prepend(emoji);
    while (recent.size() > kMaxRecents)
        recent.removeLast();
    m_chosen = emoji;
    accept();
}

QStringList ReactionPicker::recents()
{
    return recentList();
}

QCoro::Task<std::optional<QString>> ReactionPicker::pick(QWidget *context)
{
    auto *picker = new ReactionPicker(context);
    std::optional<QString> chosen;
    QObject::connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    co_return chosen;
}
