/*
 * Lists the emoji of one category at a time, taken from the recent list or from the shared emoji
 * groups. Category 0 is the recent list, so category n reads group n - 1 throughout. Changing the
 * category resets the rows, while changing the tone only announces new text for the rows that
 * stand.
 */
#include "models/EmojiPickerModel.h"

#include "core/text/EmojiGroups.h"

#include <algorithm>

EmojiPickerModel::EmojiPickerModel(QObject *parent) : QAbstractListModel(parent)
{
}

int EmojiPickerModel::categoryCount()
{
    return 1 + int(EmojiGroups::all().size());
}

QString EmojiPickerModel::categoryTitle(int category)
{
    if (category <= 0)
        return QStringLiteral("Recent");
    const QList<EmojiGroup> &groups = EmojiGroups::all();
    // The bound is inclusive because of the shift by one: with 8 groups, category 8 is the last
    // and reads group 7.
    return category <= groups.size() ? groups.at(category - 1).title : QString();
}

QString EmojiPickerModel::categoryEmoji(int category)
{
    const QList<EmojiGroup> &groups = EmojiGroups::all();
    if (category <= 0 || category > groups.size() || groups.at(category - 1).emoji.isEmpty())
        return {};
    return groups.at(category - 1).emoji.first().emoji;
}

void EmojiPickerModel::setCategory(int category)
{
    // rowCount() and data() index the groups by m_category without a check of their own, so it
    // must stay in range here. With 8 groups, 12 becomes 8 and -1 becomes 0.
    category = std::clamp(category, 0, categoryCount() - 1);
    if (category == m_category)
        return;
    beginResetModel();
    m_category = category;
    endResetModel();
}

void EmojiPickerModel::setRecent(const QStringList &recent)
{
    if (recent == m_recent)
        return;
    // While a group is shown the recent list has no rows on view, so it is stored without a reset.
    if (m_category != 0) {
        m_recent = recent;
        return;
    }
    beginResetModel();
    m_recent = recent;
    endResetModel();
}

void EmojiPickerModel::setTone(int tone)
{
    tone = std::clamp(tone, 0, 5);
    if (tone == m_tone)
        return;
    m_tone = tone;
    // An empty category has no first or last index to announce.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole, EmojiRole});
}

int EmojiPickerModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (m_category == 0)
        return int(m_recent.size());
    return int(EmojiGroups::all().at(m_category - 1).emoji.size());
}

QVariant EmojiPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (m_category == 0) {
        const QString &emoji = m_recent.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case EmojiRole:
        case BaseEmojiRole:
        case Qt::AccessibleTextRole:
        case NameRole:
            return emoji;
        // Recent emoji are given back exactly as stored, so the chosen tone is not applied to
        // them.
        case TakesToneRole:
            return false;
        default:
            return {};
        }
    }
    const GroupEmoji &entry = EmojiGroups::all().at(m_category - 1).emoji.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case EmojiRole:
        // The tone is applied when the emoji is read; BaseEmojiRole still gives the plain one.
        return entry.takesTone ? EmojiGroups::toned(entry.emoji, m_tone) : entry.emoji;
    case BaseEmojiRole:
        return entry.emoji;
    case NameRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case TakesToneRole:
        return entry.takesTone;
    default:
        return {};
    }
}
