#pragma once

#include <QtCore/QObject>
#include <QtGui/QImage>

// The default camera, running from the moment the media engine
// (MediaEngine) opens it until it is deleted.
class CameraFrames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraFrames() override;

signals:
    // Each picture; a null image for an empty frame.
    void frame(const QImage &picture);
};
