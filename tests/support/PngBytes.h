#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtGui/QColor>
#include <QtGui/QImage>

// A picture of one colour as PNG file bytes, for pictures the tests serve or
// open.
inline QByteArray pngBytes(QSize size, QColor color = Qt::darkCyan,
                           QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes such a picture to a file, for a picker to hand over; false when it
// could not be written.
inline bool writePng(const QString &path, QSize size, QColor color = Qt::darkCyan)
{
    QFile file(path);
    const QByteArray bytes = pngBytes(size, color);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
