#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <exception>
#include <functional>
#include <memory>

class QThreadPool;

// The frames of an animated picture (GIF, animated WebP) read one at a time
// off the UI thread at a fixed size, looping back to the first frame after
// the last. It holds its reader over the file (or the bytes it was given),
// never more than the frame being read; a read still running when the source
// goes keeps what it reads alive until it ends.
class FrameSource {
public:
    struct Frame {
        QImage image;
        int durationMs = 0; // as the file declares it
    };
    // The decoded size for the picture's natural size.
    using TargetSize = std::function<QSize(QSize natural)>;

    ~FrameSource();

    // Reads the header of the bytes on the pool: the number of frames and
    // the size. Raises FrameSourceError when they are not a picture.
    static QCoro::Task<std::shared_ptr<FrameSource>> open(QByteArray bytes, TargetSize target,
                                                          QThreadPool *pool);
    // The same over a file, read from the disk as the frames are read.
    static QCoro::Task<std::shared_ptr<FrameSource>> openFile(QString path, TargetSize target,
                                                              QThreadPool *pool);

    int frameCount() const;
    QSize size() const;
    // The next frame (the first after the last). Only one read may run at a
    // time. Raises FrameSourceError when the frame does not decode.
    QCoro::Task<Frame> next();

    struct Reader; // the bytes and the reader, shared with a running read

private:
    FrameSource(std::shared_ptr<Reader> reader, QThreadPool *pool);
    static QCoro::Task<std::shared_ptr<FrameSource>> start(std::shared_ptr<Reader> reader, TargetSize target,
                                                           QThreadPool *pool);

    std::shared_ptr<Reader> m_reader;
    QThreadPool *m_pool;
};

class FrameSourceError : public std::exception {
public:
    const char *what() const noexcept override { return "the picture does not decode"; }
};
