/*
 * Prepares everything a media test touches and puts it back afterwards. startMedia() has to
 * succeed before `media` is used: it starts the server, attaches the fake store and redirects the
 * app's process-wide folder settings. The destructor clears those settings, and the file helpers
 * return an empty path when a file cannot be opened.
 */
#pragma once

// A REST client and the fake server's media store, with the app's folders
// (support, plain copies, compressed photos) inside one temporary folder.
#include "FakeMedia.h"
#include "net/tst_api_fixture.h"

#include "core/storage/EncryptedStore.h"
#include "services/media/PhotoCompression.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

struct MediaFixture : ApiFixture {
    QTemporaryDir dir;
    std::unique_ptr<FakeMedia> media;

    bool startMedia()
    {
        if (!dir.isValid() || !start())
            return false;
        media = std::make_unique<FakeMedia>(server);
        const QString root = dir.path();
        // Each function holds its own copy of the path and so does not depend on the fixture's
        // lifetime.
        EncryptedStore::setDirectoryFor([root] { return root + QStringLiteral("/support"); });
        EncryptedStore::setPlainDirectoryFor([root] { return root + QStringLiteral("/private/ks-plain"); });
        PhotoCompression::setCompressedPhotosDir(
            [root] { return root + QStringLiteral("/private/compressed"); });
        return true;
    }

    ~MediaFixture()
    {
        // The store goes first, while the server it was built on still exists.
        media.reset();
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
        PhotoCompression::setCompressedPhotosDir({});
    }

    // A file of `size` bytes in the temporary folder; `fill` repeats.
    QString writeFile(const QString &name, qint64 size, const QByteArray &fill = "kestrano")
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // `fill` must not be empty, or this loop would not end. The block holds whole copies, so
        // the repetition continues unbroken from one block to the next.
        QByteArray block;
        while (block.size() < 1 << 20)
            block += fill;
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            file.write(block.constData(), n);
            left -= n;
        }
        return path;
    }

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    static QByteArray pattern(qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The first term alone repeats every 256 bytes; i / 977 shifts it so that later stretches
        // differ. At i = 977 the sum is 127987 + 1, whose low byte is 244 instead of 243.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 977) & 0xff);
        return bytes;
    }
};
