#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QThreadPool;

// Sizing and emptying the app's own folders off the UI thread. Both walk
// every regular file below a folder and never follow a link: a link planted
// inside a private folder neither counts nor leads the sweep elsewhere.
class FileSweep {
public:
    FileSweep() = delete;

    struct Swept {
        int removed = 0;
        // Files that could not be deleted; the next measure still counts them.
        int skipped = 0;
        int spared = 0;
    };

    // The bytes of every regular file below the folders; a file whose size
    // cannot be read, or a folder that is missing, counts 0.
    static qint64 sizeBelow(const QStringList &folders);
    // The form paths are compared in: absolute and cleaned.
    static QString key(const QString &path);
    // Asked of each file (its path in key form) as the sweep reaches it, on
    // the sweep's thread: true keeps it.
    using InUse = std::function<bool(const QString &key)>;
    // Deletes every regular file below the folder whose path (in key form)
    // is not in `spared` and, when given, not in use as it is reached.
    static Swept removeBelow(const QString &folder, const QSet<QString> &spared, const InUse &inUse = {});

    // The same, on a worker thread of their own.
    static QCoro::Task<qint64> measure(QStringList folders);
    static QCoro::Task<Swept> sweep(QString folder, QSet<QString> spared, InUse inUse = {});
    // That one thread: sweeps and measures run on it one after another.
    static QThreadPool &worker();
};
