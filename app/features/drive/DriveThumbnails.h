#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <optional>

class MediaIndex;
class QAbstractItemView;
struct DriveRow;
struct Media;

// The pictures of drive tiles: a file's thumbnail, else the image itself when
// it is small enough to fetch (40 MiB). Pictures are decoded off the UI thread
// at the width they are drawn at (first frame only); an address the server
// refuses as expired is renewed through the media index once. A row repaints
// alone when its picture arrives.
class DriveThumbnails : public QObject {
    Q_OBJECT
public:
    DriveThumbnails(MediaIndex *index, QAbstractItemView *view, QObject *parent = nullptr);

    // Images above this size without a thumbnail are never fetched.
    static constexpr qint64 kImageLimit = 40LL * 1024 * 1024;

    // The picture in memory for the row at that pixel width; otherwise none,
    // and the load starts (the row repaints when it arrives).
    std::optional<QImage> picture(const DriveRow &row, const QModelIndex &index, int pixelWidth);
    // The address a row's picture comes from, or none (removed files, no
    // thumbnail and no small image).
    std::optional<QString> addressOf(const DriveRow &row) const;

signals:
    // A picture arrived (or failed for good) for that address.
    void settled(const QString &url);

private:
    QCoro::Task<> load(QString key, QString url, int pixelWidth, Media media, bool thumbnail);

    QPointer<MediaIndex> m_index;
    QPointer<QAbstractItemView> m_view;
    QCache<QString, QImage> m_images;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    // The rows waiting for a picture, by address and width.
    QHash<QString, QList<QPersistentModelIndex>> m_waiting;
};
