#include "models/ChatListFilter.h"

#include "models/ChatListModel.h"

ChatListFilter::ChatListFilter(std::optional<QString> kind, QObject *parent)
    : QSortFilterProxyModel(parent), m_kind(std::move(kind))
{
    // Rows keep the source's order: no sorting, only filtering.
    setDynamicSortFilter(true);
}

void ChatListFilter::setFolder(std::optional<QSet<QString>> chatIds)
{
    m_folder = std::move(chatIds);
    invalidateRowsFilter();
}

bool ChatListFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *model = qobject_cast<const ChatListModel *>(sourceModel());
    if (!model || sourceParent.isValid())
        return false;
    const Chat &chat = model->chatAt(sourceRow);
    if (!ChatRowTexts::isListed(chat, m_kind))
        return false;
    return !m_folder || m_folder->contains(chat->id);
}
