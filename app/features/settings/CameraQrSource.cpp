#include "features/settings/CameraQrSource.h"

#include "core/CameraFrames.h"
#include "core/MediaEngine.h"

namespace {
// Decoding every frame would starve the UI thread; a code held up to the
// camera is seen within this.
constexpr qint64 kDecodeEveryMs = 250;
} // namespace

CameraQrSource::CameraQrSource(QObject *parent) : QrDetectionSource(parent)
{
    m_camera = MediaEngine::get().openCamera(this);
    if (m_camera)
        connect(m_camera, &CameraFrames::frame, this, &CameraQrSource::onFrame);
}

// The camera stops with its object, a child of this one.
CameraQrSource::~CameraQrSource() = default;

void CameraQrSource::onFrame(const QImage &picture)
{
    if (picture.isNull())
        return;
    emit this->frame(picture);
    if (m_sinceDecode.isValid() && m_sinceDecode.elapsed() < kDecodeEveryMs)
        return;
    m_sinceDecode.start();
    const QStringList codes = decode(picture);
    if (!codes.isEmpty())
        feed(codes);
}

QStringList CameraQrSource::decode(const QImage &picture)
{
    return MediaEngine::get().qrCodes(picture);
}
