#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <exception>

// A sealed input that cannot be opened. message is one of "too short",
// "not sealed", "bad segment size", "truncated", "authentication failed".
class LocalCipherException : public std::exception {
public:
    explicit LocalCipherException(QString message);

    const QString &message() const { return m_message; }
    // "LocalCipherException(" + message + ")"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// Seals and opens data in the KSE1 format: a 31-byte header, then segments of
// at most 256 KiB, each AES-256-GCM under a per-file key (HKDF-SHA256 of the
// local data key with the header's salt) and authenticated together with the
// header, so changed, swapped, dropped, added or cut segments are all caught.
// Keeps no state between calls and blocks: run it in a background worker.
class LocalCipher {
public:
    static constexpr int kKeySize = 32;

    // Raises std::invalid_argument("data key must be 32 bytes") for any other size.
    explicit LocalCipher(QByteArray dataKey);
    ~LocalCipher();

    // A new local data key from the secure random source.
    static QByteArray newKey();
    // count bytes from the secure random source.
    static QByteArray randomBytes(int count);
    // The fixed HKDF info label of every per-file key.
    static QByteArray keyLabel();

    QByteArray seal(QByteArrayView plaintext) const;
    // Raises LocalCipherException; never returns partial plaintext.
    QByteArray open(QByteArrayView sealed) const;
    // The same, opening the input's own buffer into its plaintext (no second
    // buffer of the file's size).
    QByteArray openInPlace(QByteArray sealed) const;
    // Streams source into destination (replaced), one segment in memory. File
    // errors raise SealedFileError; the destination keeps what was written.
    void sealFile(const QString &source, const QString &destination) const;
    // Streams the plaintext of source into destination. Raises
    // LocalCipherException or SealedFileError, and then removes destination.
    void openFile(const QString &source, const QString &destination) const;

private:
    QByteArray fileKey(QByteArrayView salt) const;

    QByteArray m_key;
};
