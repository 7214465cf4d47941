/*
 * Offers a list of sticker packs to a view as flat, read-only rows. The list is replaced whole,
 * with a model reset, and data finds its pack through packAt, so the bounds check sits in one
 * place.
 */
#include "models/StickerPackListModel.h"

#include "core/text/TimeTexts.h"

StickerPackListModel::StickerPackListModel(QObject *parent) : QAbstractListModel(parent)
{
}

QString StickerPackListModel::subtitleFor(const StickerPack &pack)
{
    QString text = countOf(pack.count, QStringLiteral("sticker"));
    if (pack.isMine)
        text += QStringLiteral(" · yours");
    return text;
}

void StickerPackListModel::setPacks(QList<StickerPack> packs)
{
    beginResetModel();
    m_packs = std::move(packs);
    endResetModel();
}

const StickerPack *StickerPackListModel::packAt(int row) const
{
    // The pointer leads into m_packs, so use it before the next setPacks and do not keep it. A row
    // out of range, such as the -1 of an invalid index, gives null.
    return row >= 0 && row < m_packs.size() ? &m_packs.at(row) : nullptr;
}

int StickerPackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_packs.size());
}

QVariant StickerPackListModel::data(const QModelIndex &index, int role) const
{
    const StickerPack *pack = packAt(index.row());
    if (!index.isValid() || !pack)
        return {};
    switch (role) {
    case PackIdRole:
        return pack->id;
    case Qt::DisplayRole:
    case TitleRole:
        return pack->title;
    case SubtitleRole:
        return subtitleFor(*pack);
    case Qt::AccessibleTextRole:
        return pack->title + QStringLiteral(", ") + subtitleFor(*pack);
    case MineRole:
        return pack->isMine;
    case KeyRole:
        return QStringLiteral("manager-pack-") + pack->id;
    default:
        return {};
    }
}
