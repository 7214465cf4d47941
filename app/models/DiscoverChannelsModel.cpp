/*
 * Presents suggested channels as rows under the shared ListRowRoles, with texts derived on each
 * read. The list is only ever replaced whole through setChannels, so row numbers and references
 * from channelAt hold just until the next call.
 */
#include "models/DiscoverChannelsModel.h"

#include "core/text/TimeTexts.h"
#include "models/ListRowRoles.h"

DiscoverChannelsModel::DiscoverChannelsModel(QObject *parent) : QAbstractListModel(parent)
{
}

QString DiscoverChannelsModel::subtitleOf(const DiscoverChannel &channel)
{
    // Trimming makes a description of blanks alone count as none, so the subscriber count is shown
    // instead.
    const QString description = channel.description.value_or(QString()).trimmed();
    return description.isEmpty() ? countOf(channel.subscriberCount, QStringLiteral("subscriber"))
                                 : description;
}

void DiscoverChannelsModel::setChannels(QList<DiscoverChannel> channels)
{
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
}

int DiscoverChannelsModel::rowOfChannel(const QString &id) const
{
    // Ids are searched in order and the first match wins; -1 means the channel is not listed, so
    // check it before calling channelAt.
    for (int row = 0; row < m_channels.size(); ++row)
        if (m_channels.at(row).id == id)
            return row;
    return -1;
}

int DiscoverChannelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant DiscoverChannelsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_channels.size())
        return {};
    const DiscoverChannel &channel = m_channels.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ListRowRoles::AvatarNameRole:
        return channel.name;
    case Qt::AccessibleTextRole:
        return channel.name + QStringLiteral(", ") + subtitleOf(channel);
    case ListRowRoles::IdRole:
        return channel.id;
    case ListRowRoles::KeyRole:
        return QStringLiteral("discover-") + channel.id;
    case ListRowRoles::AvatarUrlRole:
        return channel.avatarUrl ? QVariant(*channel.avatarUrl) : QVariant();
    case ListRowRoles::SubtitleRole:
        return subtitleOf(channel);
    case ListRowRoles::ActionRole:
        // A member's row gets an empty value instead of a text, so it carries no action.
        return channel.isMember ? QVariant() : QVariant(QStringLiteral("Join"));
    default:
        return {};
    }
}
