#pragma once

#include <QtCore/QString>

// A long text written to a ".txt" file so it can be sent as a document. The
// file lives in a fresh folder inside the app's private temporary folder
// (mode 0700, never the shared one), which the store removes after the upload.
class LongTextFile {
public:
    LongTextFile() = delete;

    struct Written {
        QString folder;
        QString file;
    };
    // Raises std::runtime_error with the system's message when the folder or
    // the file cannot be written; nothing is left behind then.
    static Written write(const QString &text, const QString &fileName);
};
