#pragma once

#include "services/drive/DriveUploadQueue.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

#include <memory>

// The drive uploads the panel shows: every upload of the queue that was not
// cancelled, in the queue's order. The queue tells only that something
// changed; the model works out what: rows that left or arrived are removed or
// inserted where they stand, and a progress or status change is one
// dataChanged for that row, so a running transfer never resets the view.
class UploadQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        UploadIdRole = Qt::UserRole + 1, // QString
        PathRole,                        // QString: folder path and file name
        StatusRole,                      // int: UploadStatus
        ProgressRole,                    // double, 0 to 1
        ErrorRole,                       // QString, empty without an error
    };

    explicit UploadQueueModel(DriveUploadQueue *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    DriveUploadQueue *queue() const { return m_queue; }
    // The upload under an index of this model, or none.
    std::shared_ptr<DriveUpload> uploadAt(const QModelIndex &index) const;
    // Visible uploads still waiting or uploading.
    int runningCount() const;

private:
    struct Shown {
        std::shared_ptr<DriveUpload> upload;
        UploadStatus status;
        double progress;
        std::optional<QString> error;
    };
    void follow();

    QPointer<DriveUploadQueue> m_queue;
    QList<Shown> m_rows;
};
