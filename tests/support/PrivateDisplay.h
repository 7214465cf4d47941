#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

// One X server of our own, so the program's window and our keystrokes meet
// nobody else's.
class PrivateDisplay {
public:
    bool start()
    {
        if (!m_frames.isValid())
            return false;
        m_server.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1: Xvfb picks a free display and writes its number here.
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x800x24"), QStringLiteral("-fbdir"), m_frames.path()});
        m_server.start();
        if (!m_server.waitForStarted(60000))
            return false;
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < 60000) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return number.contains('\n');
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(3000);
    }
    const QString &name() const { return m_name; }

    // What the screen shows now (Xvfb keeps its frame buffer as an XWD file:
    // a big-endian header, a colour map, then 32-bit pixels row by row).
    QImage grab() const
    {
        QFile file(m_frames.filePath(QStringLiteral("Xvfb_screen0")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const auto field = [&](int i) { return qFromBigEndian<quint32>(bytes.constData() + 4 * i); };
        if (bytes.size() < 100)
            return {};
        const int width = int(field(4));
        const int height = int(field(5));
        const qsizetype start = qsizetype(field(0)) + qsizetype(field(19)) * 12;
        const int stride = int(field(12));
        if (field(11) != 32 || bytes.size() < start + qsizetype(stride) * height)
            return {};
        QImage image(reinterpret_cast<const uchar *>(bytes.constData() + start), width, height, stride,
                     QImage::Format_RGB32);
        return image.copy();
    }

private:
    QTemporaryDir m_frames;
    QProcess m_server;
    QString m_name;
};
