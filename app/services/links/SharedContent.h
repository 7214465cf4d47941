#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Text and files another application shared with this one.
struct SharedContent {
    // A file that could not be taken; "too_large" means over the size limit,
    // any other reason that it could not be read.
    struct Skipped {
        QString name;
        QString reason;
    };

    std::optional<QString> text;
    QStringList files; // local paths
    QList<Skipped> skipped;

    // Nothing to send: no text (none or empty) and no files.
    bool isEmpty() const { return (!text || text->isEmpty()) && files.isEmpty(); }
};
