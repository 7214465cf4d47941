/*
 * Builds the downloads list as one scrollable column of button rows and opens or removes the file
 * behind a row. A change in the store and a new query both lead to rebuild(), which filters the
 * store's rows and replaces the whole content widget, old rows included. A click on a row starts
 * open(), which gets a plain copy, passes it to openFile() and turns the outcome into silence, a
 * removal or a snack bar. These steps are coroutines, so store and window are held through
 * QPointer and tested again after a wait.
 */
#include "features/search/DownloadsList.h"

#include "core/Async.h"
#include "features/home/HomePage.h"
#include "services/media/DownloadsStore.h"
#include "services/media/FileOpener.h"
#include "services/media/MediaTypes.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

DownloadsList::DownloadsList(DownloadsStore *store, QWidget *parent) : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("search-downloads"));
    setAccessibleName(QStringLiteral("Downloads"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (store)
        connect(store, &DownloadsStore::changed, this, &DownloadsList::rebuild);
    rebuild();
}

void DownloadsList::setQuery(const QString &query)
{
    m_query = query;
    rebuild();
}

// Month and day are padded with zeros to two digits, so 7 March 2026 gives 2026-03-07. The day is
// taken after the change to local time, so near midnight it can differ from the UTC day.
QString DownloadsList::subtitle(const Download &download)
{
    const QDate day = download.downloadedAt.toLocalTime().date();
    return MediaTypes::formatBytes(download.bytes) + QStringLiteral(" · ") +
           QStringLiteral("%1-%2-%3")
               .arg(day.year())
               .arg(day.month(), 2, 10, QLatin1Char('0'))
               .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QWidget *DownloadsList::row(const Download &download)
{
    const AppColors &c = colors();
    // Made without a parent: rebuild() puts it into the column, whose content widget then owns it.
    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("download-") + download.mediaId);
    row->setAccessibleName(download.fileName);
    row->setAccessibleDescription(subtitle(download));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(58);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                      "QPushButton:hover, QPushButton:focus { background: %1; }")
                           .arg(c.divider.name()));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 8, 6);
    line->setSpacing(14);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("download-icon"));
    icon->setPixmap(Icons::pixmap(kIcon, 24, c.accent, devicePixelRatioF()));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new ElidedLabel(download.fileName, Qt::ElideRight, row);
    name->setObjectName(QStringLiteral("download-name"));
    name->setFont(AppTheme::font(15, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    auto *size = new QLabel(subtitle(download), row);
    size->setFont(AppTheme::font(13));
    size->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    // The labels cover the button, so they let mouse events through; otherwise a click on the text
    // or icon would not press the row. The cast gives the list a single element type.
    for (QLabel *label : {icon, static_cast<QLabel *>(name), size})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(size);
    line->addLayout(texts, 1);
    QToolButton *remove =
        HomePage::iconButton(QStringLiteral("delete"), QStringLiteral("Delete from this device"),
                             QStringLiteral("download-delete-") + download.mediaId, row);
    line->addWidget(remove);
    const QString mediaId = download.mediaId;
    // The store may be destroyed before this list, so the handler holds a guarded pointer and does
    // nothing once it is null.
    QPointer<DownloadsStore> store = m_store;
    connect(remove, &QToolButton::clicked, this, [store, mediaId] {
        if (store)
            runDetached(store->remove(mediaId), QStringLiteral("downloads"), QStringLiteral("remove failed"));
    });
    // The entry is captured by value because the list it came from is local to rebuild().
    connect(row, &QPushButton::clicked, this, [this, download] {
        runDetached(open(download), QStringLiteral("downloads"), QStringLiteral("open failed"));
    });
    return row;
}

void DownloadsList::rebuild()
{
    // Spaces around the query are dropped and both sides are lowered, so " Plan " finds
    // "plan-b.pdf"; a blank query keeps every row.
    const QString needle = m_query.trimmed().toLower();
    const QList<Download> all = m_store ? m_store->rows() : QList<Download>{};
    QList<Download> shown;
    for (const Download &download : all)
        if (needle.isEmpty() || download.fileName.toLower().contains(needle))
            shown.append(download);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    // An empty store is tested before an empty match, so a query over no downloads still says that
    // nothing was downloaded.
    if (all.isEmpty())
        column->addWidget(new EmptyStateView(QStringLiteral(
            "Nothing downloaded on this device yet. Files you open from a chat show up here.")));
    else if (shown.isEmpty())
        column->addWidget(new EmptyStateView(QStringLiteral("No downloaded file matches that.")));
    for (const Download &download : shown)
        column->addWidget(row(download));
    column->addStretch(1);
    setWidget(content);
}

// Both the path and the shown name are tested, as either one may call for the question. None also
// comes back when the context widget is gone before the dialog can be shown.
QCoro::Task<std::optional<FileOpener::Outcome>> DownloadsList::openFile(QPointer<QWidget> context,
                                                                        QString path, QString fileName)
{
    // Programs and scripts run only after the user said yes.
    if (FileOpener::needsConfirmation(path) || FileOpener::needsConfirmation(fileName)) {
        if (!context)
            co_return std::nullopt;
        const bool yes = co_await confirmDialog(
            context, QStringLiteral("Open this file?"), FileOpener::confirmationText(fileName),
            QStringLiteral("Open"), true, QStringLiteral("confirm-open-file"));
        if (!yes)
            co_return std::nullopt;
    }
    co_return FileOpener::open(path);
}

QCoro::Task<> DownloadsList::open(Download download)
{
    // Taken before the first wait, since this widget may be gone after it; the download is a
    // by-value parameter and lives in the coroutine's frame.
    QPointer<QWidget> host = window();
    QPointer<DownloadsStore> store = m_store;
    const std::optional<QString> plain = co_await whileAlive(this, FileOpener::plainCopyOf(download.path));
    // Stays NotFound when no plain copy comes back, so that case shares the removal below.
    FileOpener::Outcome outcome = FileOpener::Outcome::NotFound;
    if (plain) {
        const std::optional<FileOpener::Outcome> opened =
            co_await whileAlive(this, openFile(this, *plain, download.fileName));
        if (!opened)
            co_return;
        outcome = *opened;
    }
    switch (outcome) {
    case FileOpener::Outcome::Done:
        co_return;
    case FileOpener::Outcome::NotFound:
        // The removal is awaited first; host is tested only afterwards because the window can
        // close meanwhile.
        if (store)
            co_await store->remove(download.mediaId);
        if (host)
            showSnackBar(host, QStringLiteral("That file is no longer on this device."), 4000);
        co_return;
    default:
        if (host)
            showSnackBar(host, QStringLiteral("No app on this device can open that file."), 4000);
        co_return;
    }
}
