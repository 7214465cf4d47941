#pragma once

#include "records/OutgoingMedia.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <optional>
#include <vector>

class BubbleMedia;
class QPainter;

// Own media the server does not hold yet, drawn at the end of the thread: one
// item as a bubble of its own, a run of an album's items as one mosaic. The
// bubble previews the local file, shows the upload's progress and offers
// cancel, retry and remove. It holds no state of its own: it is measured
// from the items each time (a few rectangles and at most one wrapped error
// line), and painting and hit tests place things from the same measure.
class OutgoingMediaBubble {
public:
    enum class Status { Progress, Waiting, Failed };
    // The progress ring of one item: cancels while it uploads or waits,
    // retries once it failed.
    struct Ring {
        QRectF rect; // 48 × 48, inside the frame
        QString id;  // the item's client message id
        bool failed = false;
        double progress = 0;
    };
    // A compact text button of the status line.
    struct Button {
        QRectF rect;
        QString key; // "outgoing-remove", "outgoing-album-cancel", …
        QString label;
    };
    // What a click asks for.
    struct Action {
        enum Kind { Cancel, Retry, StorageDetails };
        Kind kind = Cancel;
        QStringList ids;            // Cancel, Retry: the items concerned
        std::exception_ptr failure; // StorageDetails: the server's refusal
    };

    // `available` is the width the thread offers a bubble; `windowWidth` the
    // window's (a GIF picked from search is sized by it).
    // `media` decodes the local previews (none: every preview is a stand-in).
    OutgoingMediaBubble(QList<OutgoingMedia> items, qreal available, qreal windowWidth, BubbleMedia *media);

    bool isAlbum() const { return m_items.size() > 1; }
    const QList<OutgoingMedia> &items() const { return m_items; }
    // "outgoing-" and the item's local id, or "outgoing-album-" and the album id.
    QString key() const;
    // The frame, its inner space included.
    QSizeF size() const { return m_size; }
    Status status() const { return m_status; }
    // "42%", "Waiting for network…" or the error text.
    const QString &statusText() const { return m_statusText; }
    // The status line's text and its mark, buttons excluded.
    QRectF statusRect() const { return m_statusRect; }
    const std::vector<Ring> &rings() const { return m_rings; }
    const std::vector<Button> &buttons() const { return m_buttons; }
    QRectF preview() const { return m_preview; }
    // The "GIF" label over the preview of a single GIF, inside the frame.
    std::optional<QRectF> gifLabel() const;
    // What a screen reader reads for the bubble.
    QString accessibleText() const;

    void paint(QPainter *painter, QPointF topLeft, qreal radius) const;
    // A point relative to the frame's top left.
    std::optional<Action> hit(QPointF at) const;

private:
    QSizeF layOutSingle(qreal windowWidth);
    QSizeF layOutAlbum(qreal available);
    void layOutStatus(qreal contentWidth, qreal top);
    void paintSingle(QPainter *painter) const;
    void paintAlbum(QPainter *painter) const;
    // The picture of an image item decoded `pixelHeight` high: null while it
    // is decoded, none when it cannot be.
    std::optional<QImage> pictureOf(const OutgoingMedia &item, int pixelHeight) const;
    void paintStatus(QPainter *painter) const;
    void paintRing(QPainter *painter, const Ring &ring) const;

    QList<OutgoingMedia> m_items;
    BubbleMedia *m_media = nullptr;
    QSizeF m_size;
    QRectF m_preview; // inside the frame
    enum class Look { Gif, Image, Video, Row } m_look = Look::Row;
    std::vector<QRectF> m_tiles; // an album's mosaic, inside the frame
    std::vector<Ring> m_rings;
    Status m_status = Status::Progress;
    QString m_statusText;
    std::exception_ptr m_failure; // the failure the status line names
    QRectF m_statusRect;          // the status line, buttons excluded
    std::vector<Button> m_buttons;
    QString m_caption;
    QRectF m_captionRect;
};
