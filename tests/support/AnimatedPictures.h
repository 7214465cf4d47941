#pragma once

// Small animated pictures made at test time: a GIF of solid frames with the
// delays it declares, and an animated WebP of solid frames with their
// durations (the frames encoded by Qt's WebP writer, wrapped in the
// animation chunks by hand).
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace AnimatedPictures {

inline void putLe16(QByteArray &out, int value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

inline void putLe24(QByteArray &out, int value)
{
    putLe16(out, value & 0xffff);
    out += char((value >> 16) & 0xff);
}

inline void putLe32(QByteArray &out, quint32 value)
{
    putLe16(out, int(value & 0xffff));
    putLe16(out, int(value >> 16));
}

// A GIF whose frame i is filled with colours[i] and declares delays[i] in
// hundredths of a second. The pixel codes are written without compression
// (eight-bit codes, the table cleared before it would grow).
inline QByteArray gif(QSize size, const QList<QColor> &colours, const QList<int> &delaysCs)
{
    QByteArray out("GIF89a");
    putLe16(out, size.width());
    putLe16(out, size.height());
    out += char(0xf7); // a global table of 256 entries
    out += char(0);
    out += char(0);
    for (int i = 0; i < 256; ++i) {
        const QColor c = colours.value(i, Qt::black);
        out += char(c.red());
        out += char(c.green());
        out += char(c.blue());
    }
    constexpr int kClear = 128; // minimum code size 7
    constexpr int kEnd = 129;
    constexpr int kRun = 100; // pixels between clears, so codes stay eight bits
    for (qsizetype frame = 0; frame < colours.size(); ++frame) {
        out += QByteArray::fromHex("21f904");
        out += char(0x04);
        putLe16(out, delaysCs.value(frame, 10));
        out += char(0);
        out += char(0);
        out += char(0x2c);
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, size.width());
        putLe16(out, size.height());
        out += char(0);
        out += char(7);
        QByteArray codes;
        const qint64 pixels = qint64(size.width()) * size.height();
        for (qint64 i = 0; i < pixels; ++i) {
            if (i % kRun == 0)
                codes += char(kClear);
            codes += char(frame);
        }
        codes += char(kEnd);
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            out += char(block.size());
            out += block;
        }
        out += char(0);
    }
    out += char(0x3b);
    return out;
}

// The VP8 or VP8L chunk (header and padding included) of a one-frame WebP.
inline QByteArray webpFrameChunk(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP", 100);
    // RIFF, size, WEBP, then the image's chunk.
    return file.mid(12);
}

inline QByteArray chunk(const QByteArray &fourcc, const QByteArray &payload)
{
    QByteArray out = fourcc;
    putLe32(out, quint32(payload.size()));
    out += payload;
    if (payload.size() % 2)
        out += char(0);
    return out;
}

// An animated WebP whose frame i is filled with colours[i] and lasts
// durations[i] milliseconds (0 allowed).
inline QByteArray animatedWebp(QSize size, const QList<QColor> &colours, const QList<int> &durationsMs)
{
    QByteArray header;
    header += char(0x02); // animation
    header += QByteArray(3, '\0');
    putLe24(header, size.width() - 1);
    putLe24(header, size.height() - 1);
    QByteArray anim;
    putLe32(anim, 0xffffffff); // background
    putLe16(anim, 0);          // loop for ever
    QByteArray body = "WEBP" + chunk("VP8X", header) + chunk("ANIM", anim);
    for (qsizetype i = 0; i < colours.size(); ++i) {
        QByteArray frame;
        putLe24(frame, 0);
        putLe24(frame, 0);
        putLe24(frame, size.width() - 1);
        putLe24(frame, size.height() - 1);
        putLe24(frame, durationsMs.value(i, 0));
        frame += char(0x02); // no blending, no disposal
        frame += webpFrameChunk(size, colours[i]);
        body += chunk("ANMF", frame);
    }
    QByteArray out = "RIFF";
    putLe32(out, quint32(body.size()));
    return out + body;
}

} // namespace AnimatedPictures
