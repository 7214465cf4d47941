/*
 * Writes a text as UTF-8 into a new temporary folder of its own under the private root and returns
 * both paths. Failures are thrown as std::runtime_error.
 */
#include "services/LongTextFile.h"

#include "core/storage/SecurePrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <stdexcept>

LongTextFile::Written LongTextFile::write(const QString &text, const QString &fileName)
{
    const QString root = SecurePrivateFolder::defaultRoot();
    try {
        SecurePrivateFolder::ensure(root);
    } catch (const std::exception &error) {
        throw std::runtime_error(error.what());
    }
    // The name is already cleaned to one safe component; QDir joins it.
    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("kestrano-message-XXXXXX")));
    if (!folder.isValid())
        throw std::runtime_error(folder.errorString().toStdString());
    const QString path = QDir(folder.path()).filePath(fileName);
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // NewOnly refuses an existing file, and the flush brings out write errors that buffering would
    // hide until close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
    file.close();
    // Until here any throw deletes the folder with its content; from now on it belongs to the
    // caller.
    folder.setAutoRemove(false);
    return {folder.path(), path};
}
