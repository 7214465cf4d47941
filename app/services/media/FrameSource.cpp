/*
 * Decodes a picture frame by frame on a thread pool while the caller awaits. open() and openFile()
 * differ in the device they give the Reader; start() then reads the header, settles the decoded
 * size and rewinds, and next() reads one frame per call. Each pool job captures the shared Reader,
 * not the FrameSource.
 */
#include "services/media/FrameSource.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <atomic>
#include <optional>

struct FrameSource::Reader {
    // Declared before the reader so that it is destroyed after it: QImageReader keeps a raw
    // pointer to its device.
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<QImageReader> reader;
    QSize natural;
    QSize size;
    int frames = 1;
    int readSinceStart = 0;
    // Set by next() on the caller's thread and cleared on the pool thread, hence atomic.
    std::atomic<bool> busy = false;

    // Back to the first frame: a new reader over the same bytes, since not
    // every format can jump back.
    void restart()
    {
        device->seek(0);
        reader = std::make_unique<QImageReader>(device.get());
        // During readHeader() the size is still invalid, so that first reader is left unscaled.
        if (size.isValid() && size != natural)
            reader->setScaledSize(size);
        readSinceStart = 0;
    }

    bool readHeader()
    {
        if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
            return false;
        restart();
        if (!reader->canRead())
            return false;
        natural = reader->size();
        // imageCount() can be 0 when the format cannot tell; such a picture counts as one frame.
        frames = std::max(1, reader->imageCount());
        return natural.isValid() && !natural.isEmpty();
    }

    // With 3 frames the fourth call finds readSinceStart at 3, restarts and returns the first
    // frame again.
    std::optional<Frame> readNext()
    {
        // After the last frame the reader starts over; some formats would
        // go on reading nothing, others wrap by themselves. A frame before
        // that which does not read is damaged.
        if (readSinceStart >= frames)
            restart();
        QImage image;
        if (!reader->read(&image))
            return std::nullopt;
        ++readSinceStart;
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Asked after read(), so the delay is the one that belongs to the frame just read.
        return Frame{std::move(image), reader->nextImageDelay()};
    }
};

FrameSource::FrameSource(std::shared_ptr<Reader> reader, QThreadPool *pool)
    : m_reader(std::move(reader)), m_pool(pool)
{
}

FrameSource::~FrameSource() = default;

QCoro::Task<std::shared_ptr<FrameSource>> FrameSource::open(QByteArray bytes, TargetSize target,
                                                            QThreadPool *pool)
{
    // Made here, so the device belongs to this thread; the pool only reads.
    auto reader = std::make_shared<Reader>();
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    reader->device = std::move(buffer);
    return start(std::move(reader), std::move(target), pool);
}

QCoro::Task<std::shared_ptr<FrameSource>> FrameSource::openFile(QString path, TargetSize target,
                                                                QThreadPool *pool)
{
    auto reader = std::make_shared<Reader>();
    reader->device = std::make_unique<QFile>(path);
    return start(std::move(reader), std::move(target), pool);
}

QCoro::Task<std::shared_ptr<FrameSource>> FrameSource::start(std::shared_ptr<Reader> reader,
                                                             TargetSize target, QThreadPool *pool)
{
    const bool ok = co_await QtConcurrent::run(pool, [reader] { return reader->readHeader(); });
    if (!ok)
        throw FrameSourceError();
    reader->size = target ? target(reader->natural) : reader->natural;
    // Also covers a target function that returns an empty size.
    if (reader->size.isEmpty())
        reader->size = reader->natural;
    // The header was read without scaling; a new reader is needed for the chosen size to apply
    // from the first frame.
    reader->restart();
    co_return std::shared_ptr<FrameSource>(new FrameSource(reader, pool));
}

int FrameSource::frameCount() const
{
    return m_reader->frames;
}

QSize FrameSource::size() const
{
    return m_reader->size;
}

QCoro::Task<FrameSource::Frame> FrameSource::next()
{
    // The local copy keeps the Reader alive if the source is destroyed during the await; no member
    // is touched after it.
    std::shared_ptr<Reader> reader = m_reader;
    // exchange() returns the old value: true means a read is running, so this call raises and
    // leaves the flag to that read.
    if (reader->busy.exchange(true))
        throw FrameSourceError();
    const std::optional<Frame> frame = co_await QtConcurrent::run(m_pool, [reader] {
        std::optional<Frame> read = reader->readNext();
        // Cleared before the caller resumes, and after a failed read too, so next() can be called
        // again at once.
        reader->busy = false;
        return read;
    });
    if (!frame)
        throw FrameSourceError();
    co_return *frame;
}
