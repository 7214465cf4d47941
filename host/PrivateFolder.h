#pragma once

#include <QtCore/QString>

// A folder only this user may enter. Used where the host keeps files under a
// shared location (the temporary folder), where another user could otherwise
// plant a folder or a symbolic link of the same name first.
class PrivateFolder {
public:
    // Creates path (and missing parents) with mode 0700, or checks an existing
    // one: a symbolic link, something that is not a folder or a folder owned
    // by someone else is refused; a folder of ours is set to mode 0700.
    // On refusal or failure returns false and sets *error.
    static bool ensure(const QString &path, QString *error = nullptr);
    // A new private folder named path followed by "-" and random letters;
    // empty when none could be made.
    static QString makeFresh(const QString &path);
};
