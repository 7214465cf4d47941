// What the drive's row actions do against the fake server: sending files to a
// chat, downloading one file (asking where) or several (into Downloads),
// restoring and deleting for good from the Trash, and emptying it.
#include "PngBytes.h"
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/actions/ChatPicker.h"
#include "features/drive/DriveConfirmDialog.h"
#include "features/drive/DriveRowMenu.h"
#include "features/drive/DriveRowSheetHead.h"
#include "features/drive/DriveThumbnails.h"
#include "features/media/MediaSaveFlow.h"
#include "services/media/MediaSaving.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>

namespace {

// The row the browser shows for a drive item of the fake server.
DriveRow rowOf(const DriveHarness &h, const QString &id)
{
    return DriveRow::fromItem(
        DriveItem::fromJson(JsonValue::parse(QJsonDocument(h.drive->item(u"u1"_s, id)).toJson())));
}

// A drive file whose media the fake media store serves.
QString servedFile(DriveHarness &h, const QString &mediaId, const QString &name, const QString &mime,
                   const QByteArray &bytes)
{
    const QJsonObject media = h.media->addFile(mediaId, bytes, mime, name);
    return h.drive->addFile(u"u1"_s, name, mime, bytes.size(), {}, {{"media", media}});
}

DriveAction actionOf(const DriveActions &actions, const QList<DriveRow> &rows, const QString &id)
{
    for (const DriveAction &action : actions.actionsFor(rows)) {
        if (action.id == id)
            return action;
    }
    return {};
}

bool confirm(DriveHarness &h)
{
    auto *dialog = h.waitForDialog(u"drive-confirm-dialog"_s);
    auto *button = dialog ? dialog->findChild<QPushButton *>(u"drive-confirm-action"_s) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}

} // namespace

class TestDriveActions : public QObject {
    Q_OBJECT
private slots:
    void sendPostsEachFileInRowOrder()
    {
        DriveHarness h;
        const QString chat = h.conv->addGroupChat(u"Hiking club 🏔️"_s, {u"u1"_s}, u"hike"_s);
        QVERIFY(h.start());
        const QString pdf = servedFile(h, u"s-pdf"_s, u"route.pdf"_s, u"application/pdf"_s, "pdf");
        const QString photo = servedFile(h, u"s-jpg"_s, u"summit.jpg"_s, u"image/jpeg"_s, "jpg");
        const QString clip = servedFile(h, u"s-mp4"_s, u"descent.mp4"_s, u"video/mp4"_s, "mp4");
        DriveBrowser *b = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        const QList<DriveRow> rows{rowOf(h, pdf), rowOf(h, photo), rowOf(h, clip)};
        const DriveAction send = actionOf(b->actions(), rows, u"send"_s);
        QVERIFY(send.run);
        runDetached(send.run(), u"test"_s, u"send"_s);
        auto *picker = h.waitForDialog<ChatPicker>(u"chat-picker"_s);
        QVERIFY(picker);
        picker->choose(chat);
        QTRY_COMPARE(h.conv->messages(chat).size(), 3);
        QStringList sent;
        for (const QJsonObject &m : h.conv->messages(chat))
            sent.append(m.value(u"type"_s).toString() + u':' + m.value(u"media_id"_s).toString());
        // A photo goes as a file, byte for byte.
        QCOMPARE(sent, (QStringList{"document:s-pdf", "document:s-jpg", "video:s-mp4"}));
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Sent to Hiking club 🏔️"_s);
        delete b;
    }

    void downloadAsksForOneAndSavesSeveral()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString downloads = h.dir.filePath(u"Downloads"_s);
        MediaSaving::setDownloadsDirectoryFor([downloads] { return downloads; });
        const QString a = servedFile(h, u"d-a"_s, u"minutes.pdf"_s, u"application/pdf"_s, "minutes");
        const QString b = servedFile(h, u"d-b"_s, u"notes — draft.txt"_s, u"text/plain"_s, "notes");
        DriveBrowser *br = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(br));

        int asked = 0;
        const QString chosen = h.dir.filePath(u"picked.pdf"_s);
        MediaSaveFlow::setSaveDialog([&](QWidget *, const QString &) -> std::optional<QString> {
            ++asked;
            return chosen;
        });
        runSync(actionOf(br->actions(), {rowOf(h, a)}, u"download"_s).run());
        QCOMPARE(asked, 1);
        QTRY_COMPARE(QFileInfo(chosen).size(), qint64(7));

        // Several files go straight to Downloads without a question.
        runSync(actionOf(br->actions(), {rowOf(h, a), rowOf(h, b)}, u"download"_s).run());
        QCOMPARE(asked, 1);
        QTRY_COMPARE(QFileInfo(downloads + u"/Kestrano/minutes.pdf"_s).size(), qint64(7));
        QTRY_COMPARE(QFileInfo(downloads + u"/Kestrano/notes — draft.txt"_s).size(), qint64(5));
        MediaSaveFlow::setSaveDialog({});
        delete br;
    }

    // A partly starred selection stars every row and says so; once all are
    // starred the action turns into "Unstar" for every row. One request per
    // row, in row order.
    void starFollowsTheWholeSelection()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString plan =
            h.drive->addFile(u"u1"_s, u"plan.pdf"_s, u"application/pdf"_s, 10, {}, {{"starred", true}});
        const QString trips = h.drive->addFolder(u"u1"_s, u"Trips 🏔️"_s);
        DriveBrowser *b = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        struct Step {
            QString label;
            bool starred;
            QString snack;
        };
        for (const Step &step :
             {Step{u"Star"_s, true, u"Starred"_s}, Step{u"Unstar"_s, false, u"Unstarred"_s}}) {
            const qsizetype before = h.server.requests("PATCH", u"/api/v1/drive/items/{id}"_s).size();
            const DriveAction star = actionOf(b->actions(), {rowOf(h, plan), rowOf(h, trips)}, u"star"_s);
            QCOMPARE(star.label, step.label);
            runSync(star.run());
            const QList<FakeRequest> patches =
                h.server.requests("PATCH", u"/api/v1/drive/items/{id}"_s).mid(before);
            QCOMPARE(patches.size(), 2);
            QCOMPARE(patches.at(0).param(u"id"_s), plan);
            QCOMPARE(patches.at(1).param(u"id"_s), trips);
            for (const FakeRequest &patch : patches)
                QCOMPARE(patch.jsonObject(), (QJsonObject{{"starred", step.starred}}));
            QCOMPARE(h.drive->item(u"u1"_s, plan).value(u"starred"_s).toBool(), step.starred);
            QCOMPARE(h.drive->item(u"u1"_s, trips).value(u"starred"_s).toBool(), step.starred);
            QCOMPARE(DriveHarness::snackOf(b), step.snack);
        }
        delete b;
    }

    // The sheet opened without a pointer is headed by the row itself: its
    // tile, its name on two lines at most and its facts, then the actions.
    void rowSheetHeadedByTheRow()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString id = h.drive->addFile(
            u"u1"_s, u"Quarterly report of the north-eastern region, final version 🦊 (2).pdf"_s,
            u"application/pdf"_s, 2400000);
        const DriveRow row = rowOf(h, id);
        int ran = 0;
        const auto run = [&ran]() -> QCoro::Task<> {
            ++ran;
            co_return;
        };
        const QList<DriveAction> actions{{u"rename"_s, u"Rename"_s, u"pencil"_s, false, run},
                                         {u"delete"_s, u"Delete"_s, u"delete"_s, true, run}};
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            runDetached(DriveRowMenu::showRowActions(h.window.get(), row, actions), u"test"_s, u"sheet"_s);
            QDialog *sheet = h.waitForDialog(u"drive-row-sheet"_s);
            QVERIFY(sheet);
            auto *head = sheet->findChild<DriveRowSheetHead *>();
            QVERIFY(head);
            QVERIFY(!sheet->findChild<QLabel *>(u"sheet-title"_s));
            QCOMPARE(head->accessibleName(), row.name);
            QVERIFY(head->facts().startsWith(row.meta() + u", "_s));
            // The long name takes a second line where the sheet is narrow, never a third.
            QVERIFY(head->heightForWidth(340) > head->heightForWidth(2000));
            QCOMPARE(head->heightForWidth(340), head->heightForWidth(200));
            QVERIFY(saveScreenShot(sheet, dark ? u"drive_row_sheet_dark"_s : u"drive_row_sheet_light"_s));
            sheet->findChild<QPushButton *>(u"action-rename"_s)->click();
            QTRY_COMPARE(ran, dark ? 2 : 1);
        }
        AppTheme::instance().apply(Brightness::Light);
    }

    // A photo's sheet shows its picture in the tile once it has arrived.
    void rowSheetTileShowsThePicture()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString id = servedFile(h, u"sheet-photo"_s, u"lake at dawn.png"_s, u"image/png"_s,
                                      pngBytes(QSize(64, 48), QColor(Qt::red)));
        DriveThumbnails thumbs(&h.store->mediaIndex(), nullptr);
        const auto none = []() -> QCoro::Task<> { co_return; };
        runDetached(DriveRowMenu::showRowActions(h.window.get(), rowOf(h, id),
                                                 {{u"rename"_s, u"Rename"_s, u"pencil"_s, false, none}},
                                                 std::nullopt, &thumbs),
                    u"test"_s, u"sheet"_s);
        QDialog *sheet = h.waitForDialog(u"drive-row-sheet"_s);
        QVERIFY(sheet);
        auto *head = sheet->findChild<DriveRowSheetHead *>();
        QVERIFY(head);
        const auto tileCentre = [head] {
            return head->grab().toImage().pixelColor(16 + DriveRowSheetHead::kTile / 2, head->height() / 2);
        };
        QTRY_COMPARE(tileCentre(), QColor(Qt::red));
        QVERIFY(saveScreenShot(sheet, u"drive_row_sheet_picture_light"_s));
        AppTheme::instance().apply(Brightness::Dark);
        QVERIFY(saveScreenShot(sheet, u"drive_row_sheet_picture_dark"_s));
        AppTheme::instance().apply(Brightness::Light);
        sheet->reject();
    }

    void trashRestoresAndDeletesForGood()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString kept = h.drive->addFile(u"u1"_s, u"keep me.pdf"_s, u"application/pdf"_s, 10);
        const QString gone = h.drive->addFile(u"u1"_s, u"old scan.pdf"_s, u"application/pdf"_s, 10);
        const QString refused = h.drive->addFile(u"u1"_s, u"locked.pdf"_s, u"application/pdf"_s, 10);
        for (const QString &id : {kept, gone, refused})
            h.drive->setItemField(u"u1"_s, id, u"trashed_at"_s, u"2026-12-10T10:00:00Z"_s);
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        DriveBrowser *b = h.browser(trash);
        QVERIFY(DriveHarness::loaded(b));

        runSync(actionOf(b->actions(), {rowOf(h, kept)}, u"restore"_s).run());
        QCOMPARE(h.server.requests("POST", u"/api/v1/drive/items/{id}/restore"_s).first().param(u"id"_s),
                 kept);
        QCOMPARE(DriveHarness::snackOf(b), u"Restored"_s);
        QVERIFY(!h.drive->item(u"u1"_s, kept).value(u"trashed_at"_s).isString());

        // Deleting for good asks first; each row is one request, in order,
        // and one refusal does not stop the run.
        h.drive->refuseNext(u"DELETE /api/v1/drive/items/{id}"_s, 409, u"busy"_s,
                            u"Try again in a moment."_s);
        runDetached(actionOf(b->actions(), {rowOf(h, refused), rowOf(h, gone)}, u"forever"_s).run(),
                    u"test"_s, u"forever"_s);
        QVERIFY(confirm(h));
        QTRY_COMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/items/{id}"_s), 2);
        const QList<FakeRequest> deletes = h.server.requests("DELETE", u"/api/v1/drive/items/{id}"_s);
        QCOMPARE(deletes.at(0).param(u"id"_s), refused);
        QCOMPARE(deletes.at(1).param(u"id"_s), gone);
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Deleted. 1 of 2 failed: Try again in a moment."_s);
        QVERIFY(h.drive->item(u"u1"_s, gone).isEmpty());
        QVERIFY(!h.drive->item(u"u1"_s, refused).isEmpty());
        delete b;
    }

    void emptyTrashAsksAndEmpties()
    {
        DriveHarness h;
        QVERIFY(h.start());
        for (const QString &name : {u"a.pdf"_s, u"b.pdf"_s}) {
            const QString id = h.drive->addFile(u"u1"_s, name, u"application/pdf"_s, 10);
            h.drive->setItemField(u"u1"_s, id, u"trashed_at"_s, u"2026-12-10T10:00:00Z"_s);
        }
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        DriveBrowser *b = h.browser(trash);
        QVERIFY(DriveHarness::loaded(b));
        QCOMPARE(b->filter()->rowCount(), 2);
        auto *empty = b->findChild<QPushButton *>(u"trash-empty"_s);
        QVERIFY(empty && empty->isVisible());

        // Cancelling changes nothing.
        empty->click();
        auto *dialog = h.waitForDialog(u"drive-confirm-dialog"_s);
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/trash"_s), 0);

        empty->click();
        QVERIFY(confirm(h));
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Trash emptied"_s);
        QCOMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/trash"_s), 1);
        // The list reloads into the Trash's empty text.
        QTRY_VERIFY(b->findChild<QWidget *>(u"drive-empty"_s));
        QCOMPARE(b->filter()->rowCount(), 0);
        delete b;
    }
};

QTEST_MAIN(TestDriveActions)
#include "tst_drive_actions.moc"
