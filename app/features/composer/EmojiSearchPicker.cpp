/*
 * Searches the emoji catalogue as the user types and lists the matches above the field. Each
 * change of the text runs refill, which rebuilds the result list from the static search and shows
 * or hides it. A clicked or activated result leaves through chosen with the item's text, and
 * searchingChanged tells the owner when the results start or stop taking the picker's place. The
 * list can also hold a disabled notice, which shown tells apart from the emoji by its flags.
 */
#include "features/composer/EmojiSearchPicker.h"

#include "features/composer/EmojiCatalogue.h"
#include "features/composer/EmojiCellDelegate.h"
#include "models/EmojiPickerModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

EmojiSearchPicker::EmojiSearchPicker(QWidget *parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_results(new QListWidget(this))
{
    setObjectName(u"emoji-search"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_results->setObjectName(u"emoji-search-results"_s);
    m_results->setViewMode(QListView::IconMode);
    m_results->setResizeMode(QListView::Adjust);
    m_results->setMovement(QListView::Static);
    m_results->setUniformItemSizes(true);
    m_results->setGridSize(QSize(40, 36));
    // Drawn as the picker draws its emoji, joined sequences included.
    m_results->setItemDelegate(new EmojiCellDelegate(m_results));
    m_results->setMouseTracking(true);
    m_results->setFont(AppTheme::font(22));
    m_results->setFrameShape(QFrame::NoFrame);
    // Hidden until refill finds text in the field.
    m_results->hide();
    m_field->setObjectName(u"emoji-search-field"_s);
    m_field->setPlaceholderText(u"Search"_s);
    m_field->setAccessibleName(u"Search emoji"_s);
    m_field->setClearButtonEnabled(true);
    column->addWidget(m_results, 1);
    column->addWidget(m_field);
    connect(m_field, &QLineEdit::textChanged, this, &EmojiSearchPicker::refill);
    connect(m_results, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit chosen(item->text()); });
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { emit chosen(item->text()); });
    connect(&AppTheme::instance(), &AppTheme::changed, this, &EmojiSearchPicker::restyle);
    restyle();
}

// "Red_heart" becomes "red" and "heart", and an emoji matches when each of them begins some word
// of its name. The order typed does not matter, so "heart red" finds the same. A query of nothing
// but spaces, underscores or hyphens has no words and finds nothing; without the early return it
// would match everything, as all_of is true for an empty list.
QStringList EmojiSearchPicker::search(const QString &query)
{
    const QStringList words = query.toLower().split(QRegularExpression(u"[\\s_-]+"_s), Qt::SkipEmptyParts);
    QStringList found;
    if (words.isEmpty())
        return found;
    const QList<CatalogueEmoji> &all = EmojiCatalogue::all();
    const QList<QStringList> &names = EmojiCatalogue::nameWords();
    // The catalogue and its name words are read by the same index, so the two lists have to stay
    // in step. The loop ends as soon as the limit is reached.
    for (qsizetype i = 0; i < all.size() && found.size() < kMaxResults; ++i) {
        const QStringList &nameWords = names.at(i);
        const bool matches = std::all_of(words.begin(), words.end(), [&nameWords](const QString &word) {
            return std::any_of(nameWords.begin(), nameWords.end(),
                               [&word](const QString &name) { return name.startsWith(word); });
        });
        if (matches)
            found.append(all.at(i).emoji);
    }
    return found;
}

QStringList EmojiSearchPicker::shown() const
{
    QStringList emoji;
    // The "No emoji found" notice is an item too, but a disabled one, so this check keeps it out.
    for (int row = 0; row < m_results->count(); ++row)
        if (m_results->item(row)->flags() & Qt::ItemIsEnabled)
            emoji.append(m_results->item(row)->text());
    return emoji;
}

void EmojiSearchPicker::refill()
{
    // Read out by their English names, as in the picker's grid.
    static const QHash<QString, QString> names = [] {
        // Built on the first call and kept. Should an emoji be listed twice, the later name
        // replaces the earlier.
        QHash<QString, QString> byEmoji;
        for (const CatalogueEmoji &entry : EmojiCatalogue::all())
            byEmoji.insert(entry.emoji, entry.name);
        return byEmoji;
    }();
    // Blank text counts as no search. A lone "-" does count, and as it gives no words it ends in
    // the notice.
    const bool searching = !m_field->text().trimmed().isEmpty();
    m_results->clear();
    for (const QString &emoji : search(m_field->text())) {
        auto *item = new QListWidgetItem(emoji, m_results);
        item->setData(EmojiPickerModel::EmojiRole, emoji);
        item->setData(Qt::AccessibleTextRole, names.value(emoji, emoji));
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(36, 32));
    }
    if (searching && m_results->count() == 0) {
        auto *item = new QListWidgetItem(u"No emoji found"_s, m_results);
        // Without flags the item can be neither selected nor activated, and shown leaves it out.
        item->setFlags(Qt::NoItemFlags);
        item->setFont(AppTheme::font(13));
        item->setSizeHint(QSize(200, 32));
    }
    m_results->setVisible(searching);
    // The new state is stored before the signal goes out, and the signal is sent on a change
    // alone: going from "c" to "ca" sends nothing.
    if (searching != std::exchange(m_searching, searching))
        emit searchingChanged(searching);
}

void EmojiSearchPicker::restyle()
{
    const AppColors &palette = colors();
    m_field->setStyleSheet(
        u"QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
        " padding: 4px 10px; }"_s.arg(palette.background.name(), palette.text.name(),
                                      palette.divider.name()));
    m_results->setStyleSheet(u"QListWidget { background: %1; color: %2; }"_s.arg(palette.surface.name(),
                                                                                 palette.textMuted.name()));
}
