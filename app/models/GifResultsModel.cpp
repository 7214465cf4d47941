/*
 * Holds GIF results that grow at the end as pages are appended and are emptied by clear() before
 * another set. gifAt() does the range check that data() relies on.
 */
#include "models/GifResultsModel.h"

GifResultsModel::GifResultsModel(QObject *parent) : QAbstractListModel(parent)
{
}

void GifResultsModel::clear()
{
    if (m_gifs.isEmpty())
        return;
    beginResetModel();
    m_gifs.clear();
    endResetModel();
}

void GifResultsModel::append(const QList<Gif> &gifs)
{
    if (gifs.isEmpty())
        return;
    // The last row is inclusive: 10 GIFs added to 20 take rows 20 to 29. An empty page would end
    // before it starts, hence the return above.
    beginInsertRows({}, int(m_gifs.size()), int(m_gifs.size() + gifs.size() - 1));
    m_gifs.append(gifs);
    endInsertRows();
}

const Gif *GifResultsModel::gifAt(int row) const
{
    // The pointer leads into m_gifs and must not be kept past the next append() or clear().
    return row >= 0 && row < m_gifs.size() ? &m_gifs.at(row) : nullptr;
}

QString GifResultsModel::previewOf(const Gif &gif)
{
    return gif.previewUrl.isEmpty() ? gif.url : gif.previewUrl;
}

int GifResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_gifs.size());
}

QVariant GifResultsModel::data(const QModelIndex &index, int role) const
{
    const Gif *gif = gifAt(index.row());
    if (!index.isValid() || !gif)
        return {};
    switch (role) {
    case GifIdRole:
        return gif->id;
    case PreviewRole:
        return previewOf(*gif);
    case KeyRole:
        return QStringLiteral("gif-") + gif->id;
    case Qt::AccessibleTextRole:
        return QStringLiteral("Send GIF");
    default:
        return {};
    }
}
