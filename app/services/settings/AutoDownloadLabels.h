#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// The networks and kinds of media of the automatic download rules, in the
// order the screens list them, with their labels.
namespace AutoDownloadLabels {

struct Entry {
    QString key;
    QString label;
};

inline const QList<Entry> &networks()
{
    static const QList<Entry> all{{QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
                                  {QStringLiteral("mobile"), QStringLiteral("Mobile data")}};
    return all;
}

inline const QList<Entry> &kinds()
{
    static const QList<Entry> all{{QStringLiteral("photos"), QStringLiteral("Photos")},
                                  {QStringLiteral("video"), QStringLiteral("Video")},
                                  {QStringLiteral("files"), QStringLiteral("Files")}};
    return all;
}

inline QString labelOf(const QList<Entry> &entries, const QString &key)
{
    for (const Entry &entry : entries)
        if (entry.key == key)
            return entry.label;
    return key;
}

} // namespace AutoDownloadLabels
