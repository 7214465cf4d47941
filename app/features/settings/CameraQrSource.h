#pragma once

#include "features/settings/QrDetectionSource.h"

#include <QtCore/QElapsedTimer>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

// QR codes read from the default camera: frames are shown as they come and,
// a few times a second, decoded for QR codes only.
class CameraQrSource : public QrDetectionSource {
    Q_OBJECT
public:
    explicit CameraQrSource(QObject *parent = nullptr);
    ~CameraQrSource() override;

    bool hasCamera() const override { return m_camera != nullptr; }
    // The QR texts in a picture (empty texts left out).
    static QStringList decode(const QImage &picture);

private:
    void onFrame(const QVideoFrame &frame);

    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    QElapsedTimer m_sinceDecode;
};
