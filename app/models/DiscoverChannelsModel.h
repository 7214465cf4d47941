#pragma once

#include "records/DiscoverChannel.h"

#include <QtCore/QAbstractListModel>

// The public channels the server suggests, in its order.
class DiscoverChannelsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit DiscoverChannelsModel(QObject *parent = nullptr);

    // The line under the name: the description, else the subscriber count.
    static QString subtitleOf(const DiscoverChannel &channel);

    void setChannels(QList<DiscoverChannel> channels);
    const DiscoverChannel &channelAt(int row) const { return m_channels.at(row); }
    int rowOfChannel(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<DiscoverChannel> m_channels;
};
