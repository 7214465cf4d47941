#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>

class MediaIndex;
class QPainter;

// The pictures of the shared-media lists as the account's media index knows
// them. A photo kept on this device is read from its file; otherwise the
// media's thumbnail, or its address, comes through the image cache, and an
// address that was refused is renewed by the index. Views repaint on
// changed(): a file read, an image loaded, or the index's downloads moving.
class SharedMediaPictures : public QObject {
    Q_OBJECT
public:
    // Decoded widths: a grid tile and a file row's 40-pixel thumbnail.
    static constexpr int kTileWidth = 360;

    struct Picture {
        QImage image;
        // There is something to show (else the kind's placeholder).
        bool hasSource = false;
        // The source failed to load and waits before it is asked again.
        bool failed = false;
    };

    SharedMediaPictures(MediaIndex *index, QObject *parent = nullptr);

    // A grid tile's picture. Drawn by `painter` in `box`, an animated picture
    // from the image cache plays there unless motion is reduced, power saving
    // is on or a spoiler covers it.
    Picture tile(const Message &message, const QPainter *painter = nullptr, const QRectF &box = {});
    // A file row's thumbnail (only the media's thumbnail, never the file).
    Picture rowThumbnail(const Media &media, int pixelWidth);
    // The second line of a file row: the download's progress while one
    // runs, else the size.
    QString rowDetail(const Media &media) const;

signals:
    void changed();

private:
    // Where a picture is drawn and whether it may move there.
    struct Drawn {
        const QPainter *painter = nullptr;
        QRectF box;
        bool animate = false;
    };
    Picture cached(const QString &url, int pixelWidth,
                   std::function<QCoro::Task<std::optional<QString>>()> renew, const Drawn &drawn);
    bool motionAllowed() const;
    QImage localFile(const QString &path);
    QCoro::Task<> readFile(QString path);

    QPointer<MediaIndex> m_index;
    // Files are read one at a time, off the UI thread.
    QThreadPool m_reader;
    QHash<QString, QImage> m_files;
    QSet<QString> m_reading;
};
