#pragma once

#include "models/AvatarSpec.h"
#include "models/StoryGroup.h"
#include "models/UpdatesModel.h"
#include "services/stories/StoryUploads.h"

#include <QtCore/QAbstractListModel>

#include <optional>

// The round avatars across the top of the Updates tab: the user's own status
// first (with the posting progress and its marks), then every author with
// stories, unseen first. Each item knows its index in the viewing list.
class StoryTrayModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The signed-in user as the own item shows them.
    struct Own {
        QString id;
        std::optional<QString> displayName;
        std::optional<QString> username;
        std::optional<QString> avatarUrl;
        bool operator==(const Own &) const = default;
    };
    enum class Badge { None, Plus, Error };
    struct Item {
        QString label;
        AvatarSpec avatar;
        UpdatesModel::Ring ring = UpdatesModel::Ring::None;
        // Where a tap opens the viewer; none on the own item without stories.
        std::optional<int> viewIndex;
    };

    explicit StoryTrayModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setContent(const Own &own, const GroupedStories &grouped, QList<StoryUploads::Item> queue);
    void queueProgressed();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const Item &itemAt(int row) const { return m_items.at(row); }
    const Own &own() const { return m_own; }

    // While stories are being posted (some without a failure): their
    // average progress, a story that has not reported counting as 0.
    std::optional<double> uploadProgress() const;
    // The mark at the own avatar's bottom right.
    Badge ownBadge() const;

private:
    Own m_own;
    QList<Item> m_items;
    QList<StoryUploads::Item> m_queue;
    bool m_mine = false;
};
