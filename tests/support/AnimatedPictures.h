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

#include <cstdlib>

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

// The colours a GIF of these frames can use: all of theirs when there are
// few enough, else an even 5 × 5 × 5 spread.
inline QList<QRgb> gifPalette(const QList<QImage> &frames)
{
    QList<QRgb> palette;
    for (const QImage &frame : frames) {
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                if (!palette.contains(line[x] | 0xff000000u)) {
                    if (palette.size() == 128) {
                        palette.clear();
                        for (int r = 0; r < 5; ++r)
                            for (int g = 0; g < 5; ++g)
                                for (int b = 0; b < 5; ++b)
                                    palette.append(qRgb(r * 255 / 4, g * 255 / 4, b * 255 / 4));
                        return palette;
                    }
                    palette.append(line[x] | 0xff000000u);
                }
            }
        }
    }
    return palette;
}

// A GIF of the frames, frame i declaring delays[i] in hundredths of a
// second. The pixel codes are written without compression (eight-bit codes,
// the table cleared before it would grow), so at most 128 colours.
inline QByteArray gif(const QList<QImage> &frames, const QList<int> &delaysCs)
{
    const QSize size = frames.value(0).size();
    const QList<QRgb> palette = gifPalette(frames);
    QByteArray out("GIF89a");
    putLe16(out, size.width());
    putLe16(out, size.height());
    out += char(0xf7); // a global table of 256 entries
    out += char(0);
    out += char(0);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = palette.value(i, qRgb(0, 0, 0));
        out += char(qRed(c));
        out += char(qGreen(c));
        out += char(qBlue(c));
    }
    constexpr int kClear = 128; // minimum code size 7
    constexpr int kEnd = 129;
    constexpr int kRun = 100; // pixels between clears, so codes stay eight bits
    for (qsizetype frame = 0; frame < frames.size(); ++frame) {
        const QImage indexed =
            frames[frame].convertToFormat(QImage::Format_Indexed8, QList<QRgb>(palette), Qt::ThresholdDither);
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
        qint64 written = 0;
        for (int y = 0; y < size.height(); ++y) {
            const uchar *line = indexed.constScanLine(y);
            for (int x = 0; x < size.width(); ++x, ++written) {
                if (written % kRun == 0)
                    codes += char(kClear);
                codes += char(line[x]);
            }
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

inline QList<QImage> solidFrames(QSize size, const QList<QColor> &colours)
{
    QList<QImage> frames;
    for (const QColor &colour : colours) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        frames.append(image);
    }
    return frames;
}

// The index of the frame colour that `shown` is near (as drawn, smoothed or
// blended a little), or -1 when it is none of them.
inline int frameColourIndex(const QColor &shown, const QList<QColor> &colours)
{
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const QColor &c = colours.at(i);
        if (std::abs(shown.red() - c.red()) + std::abs(shown.green() - c.green()) +
                std::abs(shown.blue() - c.blue()) <
            90)
            return int(i);
    }
    return -1;
}

// A GIF whose frame i is filled with colours[i].
inline QByteArray gif(QSize size, const QList<QColor> &colours, const QList<int> &delaysCs)
{
    return gif(solidFrames(size, colours), delaysCs);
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

// The image chunks (VP8L, or ALPH and VP8) of the picture as a one-frame
// WebP written by Qt, without the file header and any VP8X chunk.
inline QByteArray webpFrameChunks(const QImage &image)
{
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP", 100);
    QByteArray chunks;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray fourcc = file.mid(at, 4);
        const auto *size = reinterpret_cast<const uchar *>(file.constData() + at + 4);
        const qsizetype length = 8 + qsizetype(size[0] | size[1] << 8 | size[2] << 16 | size[3] << 24);
        const qsizetype padded = length + (length % 2);
        if (fourcc != "VP8X")
            chunks += file.mid(at, padded);
        at += padded;
    }
    return chunks;
}

// An animated WebP of the frames (with their alpha), frame i lasting
// durations[i] milliseconds (0 allowed).
inline QByteArray animatedWebp(const QList<QImage> &frames, const QList<int> &durationsMs)
{
    const QSize size = frames.value(0).size();
    QByteArray header;
    header += char(0x12); // animation and alpha
    header += QByteArray(3, '\0');
    putLe24(header, size.width() - 1);
    putLe24(header, size.height() - 1);
    QByteArray anim;
    putLe32(anim, 0x00000000); // background
    putLe16(anim, 0);          // loop for ever
    QByteArray body = "WEBP" + chunk("VP8X", header) + chunk("ANIM", anim);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QByteArray frame;
        putLe24(frame, 0);
        putLe24(frame, 0);
        putLe24(frame, size.width() - 1);
        putLe24(frame, size.height() - 1);
        putLe24(frame, durationsMs.value(i, 0));
        frame += char(0x02); // no blending, no disposal
        frame += webpFrameChunks(frames[i]);
        body += chunk("ANMF", frame);
    }
    QByteArray out = "RIFF";
    putLe32(out, quint32(body.size()));
    return out + body;
}

// An animated WebP whose frame i is filled with colours[i].
inline QByteArray animatedWebp(QSize size, const QList<QColor> &colours, const QList<int> &durationsMs)
{
    return animatedWebp(solidFrames(size, colours), durationsMs);
}

} // namespace AnimatedPictures
