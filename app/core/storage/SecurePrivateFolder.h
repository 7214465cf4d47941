#pragma once

#include <QtCore/QString>

// A folder only the current user may enter (mode 0700), for plain copies of
// sealed files under the shared temporary folder. Anyone may create names
// there, so an existing folder is only used when it is a real folder (not a
// symlink) owned by this user; its mode is then tightened to 0700.
class SecurePrivateFolder {
public:
    SecurePrivateFolder() = delete;

    // Creates the folder when missing and checks it; raises SealedFileError
    // when it is unsafe or cannot be made.
    static void ensure(const QString &path);
    // True when the folder does not exist, or exists and passes the checks
    // (never creates it).
    static bool isSafeOrAbsent(const QString &path);
    // The per-user folder of this application: in the runtime folder, else
    // under the temporary folder (a fresh name when another user holds the
    // usual one). Created when chosen.
    static QString defaultRoot();
    // The choice behind defaultRoot, from the runtime folder (may be empty)
    // and the temporary folder: "kestrano" in the runtime folder when that is
    // a safe folder, else "kestrano-<uid>" in the temporary folder, else a
    // fresh "kestrano-<uid>-XXXXXX" there.
    static QString chooseRoot(const QString &runtime, const QString &temporary);
};
