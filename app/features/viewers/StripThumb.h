#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>

class QVariantAnimation;

// One thumbnail of the gallery's album strip: the local photo, else the
// media's thumbnail, else the thumbnail's address on the server; a photo or
// video-camera placeholder while none is here (or none loads); videos carry
// a play mark. The current item is larger and framed in the accent colour.
class StripThumb : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 56;

    StripThumb(Media media, bool current, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kWidth, 64}; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // The current slot is 48 wide and framed, the others 40; the change
    // animates over `durationMs` (0: at once).
    void setCurrent(bool current, int durationMs);
    qreal side() const { return m_side; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load();
    // Shows the picture once it has loaded; a failure keeps the placeholder.
    QCoro::Task<> showPicture(QCoro::Task<QImage> picture);
    // The placeholder until a picture is here, then a video's play mark.
    void showMarks();

    Media m_media;
    bool m_current;
    qreal m_side;
    QImage m_picture;
    QVariantAnimation *m_resize = nullptr;
    QWidget *m_placeholder = nullptr; // "strip-placeholder-" + media id
    QWidget *m_play = nullptr;        // "strip-play-" + media id, videos only
};
