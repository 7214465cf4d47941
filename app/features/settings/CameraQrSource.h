#pragma once

#include "features/settings/QrDetectionSource.h"

#include <QtCore/QElapsedTimer>

class CameraFrames;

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
    void onFrame(const QImage &picture);

    CameraFrames *m_camera = nullptr;
    QElapsedTimer m_sinceDecode;
};
