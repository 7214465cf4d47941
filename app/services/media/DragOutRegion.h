#pragma once

#include "records/Media.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class DownloadsStore;
class MediaIndex;
class MethodChannel;
class QWidget;

// Watches the view of one media message: a press of the primary mouse button
// followed by a move of 18 pixels drags the media's plain local file out to
// the desktop or another program, through the host's "dragOut" call. Nothing
// is downloaded for a drag; events still reach the view unchanged.
class DragOutRegion : public QObject {
    Q_OBJECT
public:
    static constexpr int kDistance = 18;

    DragOutRegion(QWidget *view, Media media, MediaIndex *index, DownloadsStore *downloads,
                  MethodChannel *window);
    // A view that paints several media (a thread's rows): the media under
    // the press, if any, is the one a drag from there carries. Without a
    // channel the host's window channel set at start is used.
    using MediaAt = std::function<std::optional<Media>(QPoint)>;
    DragOutRegion(QWidget *view, MediaAt mediaAt, MediaIndex *index, DownloadsStore *downloads,
                  MethodChannel *window = nullptr);

    // The host's "kestrano/window" channel, set once by the app's entry.
    static void setWindowChannel(MethodChannel *window);

    const Media &media() const { return m_media; }

signals:
    // A drag was handed to the host (tests, feedback).
    void dragStarted(const QString &path, const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void start();

    Media m_media;
    MediaAt m_mediaAt;
    QPointer<MediaIndex> m_index;
    QPointer<DownloadsStore> m_downloads;
    QPointer<MethodChannel> m_window;
    std::optional<QPoint> m_pressedAt;
};
