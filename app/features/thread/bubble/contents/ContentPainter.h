#pragma once

#include "features/thread/bubble/contents/ContentKind.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <optional>

class BubbleMedia;
struct Media;
class QImage;
class QPainter;

// What a click on a content asks for.
struct ContentAction {
    enum Kind {
        None,
        Open,
        Download,
        Cancel,
        PlayToggle,
        Seek,
        Speed,
        Vote,
        OpenWith,
        ShowInFolder,
        Reveal,
        RequestCopy, // ask the owner of a removed file for it, or withdraw the request
    };
    Kind kind = None;
    double fraction = 0; // Seek
    QString optionId;    // Vote
};

// The parts of a content box that a click can hit; painting and hit tests
// both place things from here.
namespace ContentGeometry {
QRectF ring(const QRectF &box); // the download ring of photos and GIFs
// A video's play button in the middle of its box (smaller on an album tile).
QRectF videoPlay(const QRectF &box, bool tile);
// The download ring of a video not on this device, at its bottom-left corner
// (on a single video a pill with the size or the progress follows it).
QRectF videoDownload(const QRectF &box);
QRectF playButton(const QRectF &box, ContentKind kind);
QRectF seekArea(const QRectF &box, ContentKind kind);
// The voice note's waveform, centred on its seek area.
QRectF waveform(const QRectF &box, ContentKind kind);
// Where an audio stands as it is drawn: while it is the current one the
// player's position, or the share under a drag along its seek area; else
// its start.
struct AudioProgress {
    bool current = false;
    qint64 durationMs = 0;
    qint64 positionMs = 0;
    double played = 0; // 0..1
};
AudioProgress audioProgress(const Media &media, BubbleMedia *bubbleMedia);
// The playback speed chip of the audio that is playing (under the seek area).
QRectF speedChip(const QRectF &box, ContentKind kind);
QRectF documentTile(const QRectF &box);
// The time under an audio's seek area: position / duration while it is the
// current audio with a known length; a music track shows it also before
// its length is known and, with a duration, from "0:00" when it is not
// current; a voice note its duration; without one the file size.
QString audioTime(const Media &media, bool music, bool current, qint64 positionMs, qint64 durationMs);
// The name on a document's first line, and the "Show in folder" link after
// it (shown while a saved copy exists).
QString documentName(const Media &media);
QRectF folderLink(const QRectF &box, const QString &name);
// The "OPEN WITH" link of a document with a local copy.
QRectF openWithLink(const QRectF &box, const Media &file);
// The three-dot button at a music row's right edge.
QRectF musicMenu(const QRectF &box);
// The "Request" or "Requested" button of a file its owner removed.
QRectF removedRequest(const QRectF &box);
QRectF pollOption(const QRectF &box, int index);
QRectF mapArea(const QRectF &box);
} // namespace ContentGeometry

// Draws the content of a message into its box: photos, videos and GIFs with
// their download state, voice notes and music with playback state, document
// rows, locations on a map tile, contacts and polls. Allocates no layouts;
// pictures come from BubbleMedia (a null one draws the not-downloaded look).
class ContentPainter {
public:
    ContentPainter(QPainter *painter, BubbleMedia *media, bool own, qreal radius)
        : m_painter(painter), m_media(media), m_own(own), m_radius(radius)
    {
    }

    // An album's tile: it never plays a preview.
    ContentPainter &asTile()
    {
        m_tile = true;
        return *this;
    }

    void paint(const Message &message, ContentKind kind, const QRectF &box) const;

    // What a click at a point of the box asks for.
    static ContentAction hit(const Message &message, ContentKind kind, const QRectF &box, QPointF at,
                             BubbleMedia *media);
    // The buttons painted in the box, for the keyboard and screen readers
    // (rectangles in the box's coordinates; each is pressed by a click at
    // its centre).
    static QList<RowPart> buttons(const Message &message, ContentKind kind, const QRectF &box,
                                  BubbleMedia *media);

private:
    void paintVisual(const Message &message, ContentKind kind, const QRectF &box) const;
    // A local video's centre: its muted preview while it plays, else the
    // play button over the file's size or the preview's failure.
    bool paintPreview(const Media &media, const QRectF &box) const;
    void paintPlayBadge(const QRectF &box) const;
    // A video's length at its top left, when its record gives one.
    void paintLength(const Media &media, const QRectF &box) const;
    // The media's thumbnail read at the size drawn (null without one, or
    // while it comes).
    QImage thumbnail(const Media &media, QSize pixels, const QRectF &box) const;
    // The broken picture of media that cannot be shown, centred.
    void paintBroken(const QRectF &box, const QColor &color) const;
    // A video's play button; while the file is not here, the chip with its
    // download ring and, on a single video, the size or the progress.
    void paintVideoButtons(const Media &media, const QRectF &box, bool local) const;
    void paintVideoChip(const Media &media, const QRectF &box) const;
    void paintRound(const Media &media, const QRectF &box) const;
    void paintRingState(const Media &media, const QRectF &box, bool showProgressPill) const;
    // The cover of a spoiler not revealed yet: the picture blurred past
    // recognition and the "Spoiler" pill.
    void paintSpoiler(const QString &key, const QImage &picture, const QRectF &box) const;
    void paintAudio(const Message &message, ContentKind kind, const QRectF &box) const;
    void paintDocument(const Message &message, const QRectF &box) const;
    // A document's thumbnail covering its tile: null without one (or while it loads).
    QImage documentThumbnail(const Media &media, const QRectF &tile) const;
    void paintLocation(const Message &message, const QRectF &box) const;
    void paintContact(const Message &message, const QRectF &box) const;
    void paintPoll(const Message &message, const QRectF &box) const;
    void paintRemoved(ContentKind kind, const QRectF &box) const;
    void paintRemovedByOwner(const Message &message, const QRectF &box) const;

    QPainter *m_painter;
    BubbleMedia *m_media;
    bool m_own;
    qreal m_radius;
    bool m_tile = false;
};

// The pill in an album's top-left corner: downloads every file of the album
// that is not here yet, or stops the downloads that run.
struct AlbumPill {
    bool shown = false;
    bool running = false;
    QString text; // "3 of 7 · 42%" while downloading, else "4 · 18.5 MB"

    static AlbumPill of(const QList<Message> &members, BubbleMedia *media);
    // The pill's box for an album whose top-left corner is there.
    QRectF box(QPointF albumTopLeft) const;
    void paint(QPainter *painter, QPointF albumTopLeft) const;
    // Starts the missing downloads, or cancels the running ones.
    static void tap(const QList<Message> &members, BubbleMedia *media);
};

// Pieces of painting over media the contents share.
namespace ContentPaint {
// Draws the picture cropped to cover the box.
void cover(QPainter *painter, const QRectF &box, const QImage &image);
// The pill of white text on a dark ground used over media; gives its box.
QRectF pill(QPainter *painter, QPointF topLeft, const QString &label, qreal size = 11);
// The same with a small white symbol before or after the text.
enum class IconSide { Before, After };
QRectF pill(QPainter *painter, QPointF topLeft, const QString &label, const QString &icon, IconSide side,
            qreal size = 11);
} // namespace ContentPaint

// Small drawn glyphs the contents share.
namespace ContentGlyphs {
void play(QPainter *painter, const QRectF &box, const QColor &color);
void pause(QPainter *painter, const QRectF &box, const QColor &color);
void downArrow(QPainter *painter, const QRectF &box, const QColor &color);
void cross(QPainter *painter, const QRectF &box, const QColor &color);
void refresh(QPainter *painter, const QRectF &box, const QColor &color);
// A progress arc (value 0..1, at least 3 %) on a faint track; without a
// value (the total is not known yet) the arc spins.
void ring(QPainter *painter, const QRectF &box, std::optional<double> value, const QColor &color,
          qreal stroke);
// A turning arc that says something is being prepared.
void spinner(QPainter *painter, const QRectF &box, const QColor &color, qreal stroke);
} // namespace ContentGlyphs
