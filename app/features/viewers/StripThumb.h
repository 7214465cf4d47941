#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>

// One thumbnail of the gallery's album strip: the local photo, else the
// media's thumbnail, else a photo or video-camera placeholder; videos carry
// a play mark. The current item is larger and framed in the accent colour.
class StripThumb : public QAbstractButton {
    Q_OBJECT
public:
    StripThumb(Media media, bool current, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {56, 64}; }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load();

    Media m_media;
    bool m_current;
    QImage m_picture;
};
