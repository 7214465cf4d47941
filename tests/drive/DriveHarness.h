/*
 * Puts an account's drive on the fake server and gives tests both ends to compare. The media fake
 * and the drive fake share that server, and the drive looks up media records through a callback,
 * so bytes sent to the one can be filed by the other. A test writes files, queues them or opens a
 * browser, waits with queueIdle() or loaded(), then sets what the client reports (statuses,
 * shownKeys, snackOf) against what the server holds for the account u1 (namesIn, idOf). The free
 * functions open a whole screen, or build rows without any server.
 */
#pragma once

#include "TestWaits.h"

// The drive tests' common ground: an account on the fake server with a drive
// and media, temporary files to upload, and ways to read what the browser
// shows and what the server holds.
#include "FakeDrive.h"
#include "FakeMedia.h"
#include "app/HomeHarness.h"
#include "features/drive/CloudStorageScreen.h"
#include "features/drive/DeleteFileDialog.h"
#include "features/drive/DriveActions.h"
#include "features/drive/DriveBrowser.h"
#include "features/drive/DriveListView.h"
#include "features/drive/MoveDialog.h"
#include "features/drive/NameDialog.h"
#include "models/DriveListModel.h"
#include "models/DriveRowFilter.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveUploadQueue.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;

struct DriveHarness : HomeHarness {
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<FakeDrive> drive;
    QTemporaryDir dir;

    DriveHarness()
    {
        media = std::make_unique<FakeMedia>(server);
        drive = std::make_unique<FakeDrive>(server, *conv);
        // The callback reaches media through the harness. Since media is declared before drive it
        // is destroyed after it, so the drive fake does not outlive the records it reads.
        drive->mediaSource = [this](const QString &id) { return media->record(id); };
    }
    // Runs before the members and the base are torn down, so popups and dialogs left open, say by
    // a check that returned early, are closed while the window and the scope they belong to still
    // exist.
    ~DriveHarness()
    {
        PopupRouting::closeDesktopPopups();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        }
    }
    DriveService *service() const { return scope->drive(); }
    DriveUploadQueue *queue() const { return service()->uploads(); }

    // Writes the bytes below the temporary directory, making the folders named in the path first,
    // and returns the full path. The file closes as this returns, so its content is on disk for
    // the caller; the same name again replaces the old content.
    QString file(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // The condition is checked before any waiting, so an idle queue gives true at once: call it
    // after adding or retrying. False means the time ran out.
    bool queueIdle() const
    {
        return QTest::qWaitFor([this] { return queue()->inFlight().count == 0; }, kTestConditionLimitMs);
    }
    // The status number picks the name, so this list must keep the order of the enum. A failed
    // upload carries its reason after a colon, as in "error:Storage full".
    QStringList statuses() const
    {
        QStringList out;
        for (const auto &u : queue()->items()) {
            static const QStringList names{"waiting", "uploading", "done", "error", "cancelled"};
            out.append(names[int(u->status)] + (u->error ? u":"_s + *u->error : QString()));
        }
        return out;
    }
    // Without a parent this lists the top level, which is every item whose parent_id is not a
    // string. Trashed items are left out in both cases.
    QStringList namesIn(const std::optional<QString> &parent) const
    {
        QStringList out;
        for (const QJsonObject &i : drive->items(u"u1"_s)) {
            const QJsonValue p = i.value(u"parent_id"_s);
            if ((parent ? p.toString() == *parent : !p.isString()) && !i.value(u"trashed_at"_s).isString())
                out.append(i.value(u"name"_s).toString());
        }
        return out;
    }
    // Gives the first item of that name, trashed ones included, or an empty string when there is
    // none; use it with names that occur once.
    QString idOf(const QString &name) const
    {
        for (const QJsonObject &i : drive->items(u"u1"_s)) {
            if (i.value(u"name"_s).toString() == name)
                return i.value(u"id"_s).toString();
        }
        return {};
    }

    // A browser in the window at a place, its first page loaded.
    DriveBrowser *browser(const DrivePlace &place, DriveBrowser::Hooks hooks = {}, QSize size = {900, 700})
    {
        auto *b = new DriveBrowser(service(), std::move(hooks), window.get());
        b->setWindowFlag(Qt::Window);
        b->resize(size);
        AppScope::setCurrent(scope.get());
        scope->attach(b);
        new SnackBarHost(b);
        b->show();
        // The listing is only started here. A test that reads rows waits with loaded() or polls
        // for them.
        b->setPlace(place);
        return b;
    }
    // Also waits for a following page that is under way, so the row count does not change between
    // two checks.
    static bool loaded(DriveBrowser *b)
    {
        return QTest::qWaitFor([b] { return b->model()->loaded() && !b->model()->loadingMore(); }, 60000);
    }
    // Reads through the filter, so the keys come in the order shown and rows the filter hides are
    // missing.
    static QStringList shownKeys(DriveBrowser *b)
    {
        QStringList out;
        for (int row = 0; row < b->filter()->rowCount(); ++row)
            out.append(DriveListModel::rowOf(b->filter()->index(row, 0))->key);
        return out;
    }
    static QString snackOf(QWidget *w)
    {
        SnackBarHost *host = SnackBarHost::of(w);
        return host && host->showing() ? host->currentText() : QString();
    }
};

// A screen of its own window at that section.
inline CloudStorageScreen *screenAt(DriveHarness &h, DriveSection section, int width = 1000, int height = 800)
{
    auto *screen = new CloudStorageScreen(section, h.window.get());
    screen->setWindowFlag(Qt::Window);
    screen->resize(width, height);
    new SnackBarHost(screen);
    screen->show();
    return screen;
}

inline QStringList ids(const QList<DriveAction> &actions)
{
    QStringList out;
    for (const DriveAction &a : actions)
        out.append(a.id);
    return out;
}

// Builds a row without a server. The id serves as the name too, and a file gets a ready PDF with a
// URL, so "a" has the media "m-a"; a folder has no media.
inline DriveRow ownRow(const QString &id, bool folder, bool starred = false, bool inChats = false)
{
    DriveItem item;
    item.id = id;
    item.name = id;
    item.isFolder = folder;
    item.starred = starred;
    item.inChats = inChats;
    if (!folder) {
        Media m;
        m.id = u"m-"_s + id;
        m.mimeType = u"application/pdf"_s;
        m.status = u"ready"_s;
        m.url = u"https://files.test/"_s + id;
        item.media = m;
    }
    return DriveRow::fromItem(item);
}
