#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>

#include <functional>

// An upload body handed to the connection on demand, in slices of 64 KiB, so
// progress is reported per slice as the connection takes it and a stalled
// connection shows as a body nobody reads. The cancel test is asked before
// each slice; once it answers true no further byte is handed over.
class TransferBodyDevice : public QIODevice {
    Q_OBJECT
public:
    static constexpr qint64 kSliceSize = 65536;

    TransferBodyDevice(QByteArray bytes, std::function<bool()> isCancelled, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    // Handed over once: Qt cannot rewind it to send it again on its own.
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    qint64 size() const override { return m_bytes.size(); }
    qint64 handedOver() const { return m_offset; }
    bool cancelled() const { return m_cancelled; }

signals:
    // The connection took the whole slice that ends at this offset.
    void sliceTaken(qint64 endOffset);
    // The cancel test answered true before a slice.
    void cancelRequested();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::function<bool()> m_isCancelled;
    qint64 m_offset = 0;
    bool m_cancelled = false;
};
