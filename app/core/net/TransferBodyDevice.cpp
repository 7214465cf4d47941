/*
 * Serves an upload body from memory or a file through one read path, readData(), which moves a
 * shared offset forward and signals each finished slice. A cancel or a short file read sets the
 * same flag, after which reads give nothing and the device reports its end.
 */
#include "core/net/TransferBodyDevice.h"

#include <algorithm>
#include <cstring>

TransferBodyDevice::TransferBodyDevice(QByteArray bytes, std::function<bool()> isCancelled, QObject *parent)
    : QIODevice(parent), m_bytes(std::move(bytes)), m_length(m_bytes.size()),
      m_isCancelled(std::move(isCancelled))
{
    open(QIODevice::ReadOnly);
}

TransferBodyDevice::TransferBodyDevice(std::unique_ptr<QFile> file, qint64 length,
                                       std::function<bool()> isCancelled, QObject *parent)
    : QIODevice(parent), m_file(std::move(file)), m_length(length), m_isCancelled(std::move(isCancelled))
{
    open(QIODevice::ReadOnly);
}

qint64 TransferBodyDevice::bytesAvailable() const
{
    if (m_cancelled)
        return 0;
    // The base class counts bytes already taken from readData() into its buffer but not yet read
    // by the caller.
    return m_length - m_offset + QIODevice::bytesAvailable();
}

bool TransferBodyDevice::atEnd() const
{
    return m_cancelled || (m_offset >= m_length && QIODevice::bytesAvailable() == 0);
}

qint64 TransferBodyDevice::readData(char *data, qint64 maxSize)
{
    // After a cancel the body hands over nothing more; the request is aborted
    // by its owner (not from inside the connection's read).
    if (m_cancelled)
        return 0;
    // -1 marks the end of a body that had bytes; an empty body answers 0 instead.
    if (m_offset >= m_length)
        return m_length == 0 ? 0 : -1;
    // Asked only on a slice boundary, so a slice already begun is not cut short by the cancel
    // test.
    if (m_offset % kSliceSize == 0 && m_isCancelled && m_isCancelled()) {
        m_cancelled = true;
        emit cancelRequested();
        return 0;
    }
    // A read never crosses a slice boundary: at offset 70000 of 200000 the slice ends at 131072,
    // so at most 61072 bytes go out.
    const qint64 sliceEnd = std::min<qint64>(m_length, (m_offset / kSliceSize + 1) * kSliceSize);
    const qint64 count = std::min(maxSize, sliceEnd - m_offset);
    if (!m_file) {
        std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(count));
    } else if (m_file->read(data, count) != count) {
        // Handled like a cancel: nothing more goes out and the owner aborts.
        m_cancelled = true;
        emit sourceFailed();
        return 0;
    }
    m_offset += count;
    if (m_offset == sliceEnd)
        emit sliceTaken(sliceEnd);
    return count;
}
