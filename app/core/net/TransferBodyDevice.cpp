#include "core/net/TransferBodyDevice.h"

#include <algorithm>
#include <cstring>

TransferBodyDevice::TransferBodyDevice(QByteArray bytes, std::function<bool()> isCancelled, QObject *parent)
    : QIODevice(parent)
    , m_bytes(std::move(bytes))
    , m_isCancelled(std::move(isCancelled))
{
    open(QIODevice::ReadOnly);
}

qint64 TransferBodyDevice::bytesAvailable() const
{
    if (m_cancelled)
        return 0;
    return m_bytes.size() - m_offset + QIODevice::bytesAvailable();
}

bool TransferBodyDevice::atEnd() const
{
    return m_cancelled || (m_offset >= m_bytes.size() && QIODevice::bytesAvailable() == 0);
}

qint64 TransferBodyDevice::readData(char *data, qint64 maxSize)
{
    // After a cancel the body hands over nothing more; the request is aborted
    // by its owner (not from inside the connection's read).
    if (m_cancelled)
        return 0;
    if (m_offset >= m_bytes.size())
        return m_bytes.isEmpty() ? 0 : -1;
    if (m_offset % kSliceSize == 0 && m_isCancelled && m_isCancelled()) {
        m_cancelled = true;
        emit cancelRequested();
        return 0;
    }
    const qint64 sliceEnd = std::min<qint64>(m_bytes.size(), (m_offset / kSliceSize + 1) * kSliceSize);
    const qint64 count = std::min(maxSize, sliceEnd - m_offset);
    std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(count));
    m_offset += count;
    if (m_offset == sliceEnd)
        emit sliceTaken(sliceEnd);
    return count;
}
