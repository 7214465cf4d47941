#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Files the app writes only to send them: each in a fresh folder of its own
// inside the app's private temporary folder (mode 0700, never the shared
// one). The caller removes the folder once the send ended or failed
// (ChatsStore::discardAfterSend for a queued file, remove() otherwise).
class PrivateTempFile {
public:
    PrivateTempFile() = delete;

    struct Written {
        QString folder;
        QString file;
    };
    // Raise std::runtime_error with the system's message when the folder or
    // the file cannot be written; nothing is left behind then. The name must
    // be one safe component (safeName); QDir joins it to the folder.
    static Written write(const QByteArray &bytes, const QString &fileName, const QString &prefix);
    static Written copy(const QString &source, const QString &fileName, const QString &prefix);
    // The fresh folder alone, for a file that something else writes (a
    // recording); `file` is where it goes.
    static Written reserve(const QString &fileName, const QString &prefix);
    // Removes a folder made here; a path outside the private folder is left alone.
    static void remove(const QString &folder);

    // The name cut to its last path segment, every character outside letters,
    // digits and " ._-()[]+,@#&'!~" replaced by "_", at most 180 characters.
    // Empty, "." and ".." come back empty: no file can take those names.
    static QString safeName(const QString &name);
};
