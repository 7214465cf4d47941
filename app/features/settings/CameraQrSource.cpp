#include "features/settings/CameraQrSource.h"

#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

// Texts as UTF-8 (the library's coming default).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {
// Decoding every frame would starve the UI thread; a code held up to the
// camera is seen within this.
constexpr qint64 kDecodeEveryMs = 250;
} // namespace

CameraQrSource::CameraQrSource(QObject *parent) : QrDetectionSource(parent)
{
    if (QMediaDevices::videoInputs().isEmpty())
        return;
    m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraQrSource::onFrame);
    m_camera->start();
}

CameraQrSource::~CameraQrSource()
{
    if (m_camera)
        m_camera->stop();
}

void CameraQrSource::onFrame(const QVideoFrame &frame)
{
    const QImage picture = frame.toImage();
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
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    QStringList codes;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty())
            codes.append(text);
    }
    return codes;
}
