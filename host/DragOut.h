#pragma once

#include <QtCore/QString>

// Prepares files dragged out of the window to other programs. Each drag puts
// the file in a fresh folder, named by the milliseconds since the system
// started, inside one private per-user drag folder, as a hard link where
// possible and a copy otherwise, so the receiver sees the name the person
// knows rather than the app's internal one. Each drag clears what earlier
// drags left there.
class DragOut {
public:
    explicit DragOut(QString baseFolder = defaultBaseFolder());

    // "Kestrano drag" in the temporary folder (with the user id on systems
    // where that folder is shared between users).
    static QString defaultBaseFolder();
    const QString &baseFolder() const { return m_baseFolder; }

    // The path of the prepared file, or empty when no private drag folder can
    // be made, the name has no usable last component, or neither a link nor
    // a copy of source could be made. When the base folder's name is taken by
    // someone else, a fresh private folder beside it becomes the base.
    QString prepare(const QString &source, const QString &name) const;

    // The last component of name, or empty when that is empty, "." or "..".
    static QString finalComponent(const QString &name);

private:
    void clearEarlierDrags() const;

    mutable QString m_baseFolder;
};
