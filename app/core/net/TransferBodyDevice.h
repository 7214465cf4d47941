#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <functional>
#include <memory>

// An upload body handed to the connection on demand, in slices of 64 KiB, so
// progress is reported per slice as the connection takes it and a stalled
// connection shows as a body nobody reads. The cancel test is asked before
// each slice; once it answers true no further byte is handed over. The bytes
// come from memory or straight from a window of an open file, so a large part
// is never held whole in memory.
class TransferBodyDevice : public QIODevice {
    Q_OBJECT
public:
    static constexpr qint64 kSliceSize = 65536;

    TransferBodyDevice(QByteArray bytes, std::function<bool()> isCancelled, QObject *parent = nullptr);
    // `length` bytes of the file from its current position.
    TransferBodyDevice(std::unique_ptr<QFile> file, qint64 length, std::function<bool()> isCancelled,
                       QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    // Handed over once: Qt cannot rewind it to send it again on its own.
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    qint64 size() const override { return m_length; }
    qint64 handedOver() const { return m_offset; }
    bool cancelled() const { return m_cancelled; }
    // What the cancel test answers now.
    bool cancelledNow() const { return m_isCancelled && m_isCancelled(); }

signals:
    // The connection took the whole slice that ends at this offset.
    void sliceTaken(qint64 endOffset);
    // The cancel test answered true before a slice.
    void cancelRequested();
    // The file gave fewer bytes than the body announced.
    void sourceFailed();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
    qint64 m_length = 0;
    std::function<bool()> m_isCancelled;
    qint64 m_offset = 0;
    bool m_cancelled = false;
};
