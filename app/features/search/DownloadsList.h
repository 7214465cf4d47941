#pragma once

#include "services/media/Download.h"
#include "services/media/FileOpener.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

#include <optional>

class DownloadsStore;

// The downloads tab of search: what was downloaded to this device, filtered
// by the query (file name, case ignored), newest first. A tap opens the file
// with its default application (asking first for programs and scripts); the
// delete button removes it from the device at once.
class DownloadsList : public QScrollArea {
    Q_OBJECT
public:
    DownloadsList(DownloadsStore *store, QWidget *parent = nullptr);

    // The symbol at the start of every row: a downloaded file.
    static constexpr QLatin1StringView kIcon{"document"};

    void setQuery(const QString &query);
    // The size and the local download day: "1.5 MB · 2026-03-07".
    static QString subtitle(const Download &download);
    QCoro::Task<> open(Download download);
    // Hands a plain local file to the default application, after the user's
    // yes for a file that can run code. None when the user said no.
    static QCoro::Task<std::optional<FileOpener::Outcome>> openFile(QPointer<QWidget> context, QString path,
                                                                    QString fileName);

private:
    void rebuild();
    QWidget *row(const Download &download);

    QPointer<DownloadsStore> m_store;
    QString m_query;
};
