#pragma once

#include <QtCore/QString>

// Where secret-chat data lives on disk, and the rule every id obeys before it
// names a file: at least one character, each an ASCII letter, digit, "-" or
// "_". Ids from the server or a peer that fail it never become paths.
class SecretPaths {
public:
    SecretPaths() = delete;

    static bool isAsciiAlnum(QChar c);
    static bool isPathSafeId(const QString &id);
    // Raises std::invalid_argument naming what the id was for.
    static void requirePathSafe(const QString &id, const char *what);
    // A user id names the account's database and media folder: it passes the
    // storage layer's rule for one path component (raises otherwise).
    static void requireSafeUserId(const QString &userId);

    // The folder of the account's sealed media: app data, "/secret-media/", user id.
    static QString mediaRootFor(const QString &userId);
    // The sealed file of a message: media root, "/", chat id, "/", base name,
    // the name's extension when it is "." and 1 to 7 ASCII letters or digits,
    // then ".kse". Both ids are checked.
    static QString mediaPath(const QString &mediaRoot, const QString &chatId, const QString &baseName,
                             const QString &fileName);
    // The sender's ciphertext of a direct transfer: media root, "/", chat id,
    // "/", message id, "_direct.enc" (the attachment cipher's output, not a
    // sealed file, hence not ".kse"). Both ids are checked.
    static QString directPath(const QString &mediaRoot, const QString &chatId, const QString &messageId);
    // A temporary file directly in the plain-copies folder: message id + suffix.
    static QString tempPath(const QString &messageId, const QString &suffix);
    // The kept extension of a file name (with its "."), or "".
    static QString keptExtension(const QString &fileName);
};
