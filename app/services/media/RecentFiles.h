#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

struct Download;

// One row of the file picker: a file on disk with the name shown and the
// time it is sorted by.
struct PickableFile {
    QString path;
    QString name;
    qint64 size = 0;
    QDateTime at;

    // None when no file exists at the path. The name is the given one, else
    // the path's last segment, without ".kse" for a sealed file.
    static std::optional<PickableFile> fromPath(const QString &path, const std::optional<QDateTime> &at = {},
                                                const std::optional<QString> &name = {});
    // Drops missing files, sorts latest first and keeps the first row of each path.
    static QList<PickableFile> newestFirst(const QList<std::optional<PickableFile>> &rows);
};

// The files an account recently sent through the file picker, newest first,
// at most 20, with the account's downloads folded in. Sealed in the encrypted
// store (namespace "recent_files_v1", keyed by the account id): the paths say
// what a person sent and stay on this device only. Steps run one after another.
class RecentFiles {
public:
    static constexpr int kLimit = 20;

    RecentFiles() = delete;

    struct Entry {
        QString path;
        QDateTime at; // local time
    };

    static QCoro::Task<QList<PickableFile>> load(QString accountId, QList<Download> downloads);
    // Records the paths of one send as sent now (each once, first).
    static QCoro::Task<> add(QString accountId, QStringList paths);
    // The stored list as read: broken elements are skipped, a value that is
    // no array reads as empty.
    static QCoro::Task<QList<Entry>> read(QString accountId);

    // Plain files to send for picked paths, as (picked, plain) pairs: a
    // sealed file gives its plain copy; one that cannot be opened is left out.
    static QCoro::Task<QList<std::pair<QString, QString>>> plainCopies(QStringList paths);

    // The app's own files: the downloads and the files the media index holds.
    static QList<PickableFile> ownFiles(const QList<Download> &downloads, const QStringList &mediaPaths);

    static QList<Entry> decode(const QJsonValue &value);
    static QJsonValue encode(const QList<Entry> &entries);
};
