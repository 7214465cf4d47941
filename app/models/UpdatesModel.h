#pragma once

#include "models/AvatarSpec.h"
#include "models/StoryGroup.h"
#include "services/stories/StoryUploads.h"

#include <QtCore/QAbstractListModel>

#include <optional>

// The rows of the Updates tab below its tray: the stories still being
// posted, then the own status, recent and viewed updates under their
// headers, or the empty text. Group rows carry their index in the viewing
// list that the viewer receives. Progress reports repaint the posting rows
// alone; the rows are laid out anew only when the feed or the queue's list
// changes.
class UpdatesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Header, Pending, Group, Empty };
    enum class Ring { None, Seen, Unseen };
    struct Row {
        Kind kind = Kind::Header;
        QString text; // a header's words
        StoryUploads::Item pending;
        int viewIndex = -1;
        bool mine = false;
    };

    static const QString kEmptyText;

    explicit UpdatesModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // Takes the grouped feed and the queue; the viewing list is the grouped
    // feed's.
    void setContent(GroupedStories grouped, QList<StoryUploads::Item> queue);
    // The queue reported progress or a failure without changing its list.
    void queueProgressed();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const Row &rowAt(int row) const { return m_rows.at(row); }
    const GroupedStories &grouped() const { return m_grouped; }
    const QList<StoryGroup> &viewingList() const { return m_viewing; }
    const QList<StoryUploads::Item> &queue() const { return m_queue; }

    // What a row shows.
    static QString authorName(const PublicUser &author);
    static AvatarSpec avatarOf(const PublicUser &author);
    static QString groupTitle(const StoryGroup &group, bool mine);
    static QString groupSubtitle(const StoryGroup &group, bool mine);
    static Ring ringOf(const StoryGroup &group, bool mine);
    static QString kindWord(const QString &type);
    static QString pendingTitle(const PendingStory &story);
    static QString pendingSubtitle(const PendingStory &story);

private:
    GroupedStories m_grouped;
    QList<StoryGroup> m_viewing;
    QList<StoryUploads::Item> m_queue;
    QList<Row> m_rows;
};
