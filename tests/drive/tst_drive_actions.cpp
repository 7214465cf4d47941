// What the drive's row actions do against the fake server: sending files to a
// chat, downloading one file (asking where) or several (into Downloads),
// moving and adding through the folder dialog, restoring and deleting for good
// from the Trash, and emptying it; and the file info sheet's cloud lookup.
#include "PngBytes.h"
#include "ScreenShot.h"
#include "drive/DriveHarness.h"
#include "features/actions/ChatPicker.h"
#include "features/actions/MediaInfoSheet.h"
#include "features/drive/DriveConfirmDialog.h"
#include "features/drive/DriveRowMenu.h"
#include "features/drive/DriveRowSheetHead.h"
#include "features/drive/DriveThumbnails.h"
#include "features/drive/MoveDialog.h"
#include "features/media/MediaSaveFlow.h"
#include "services/media/MediaSaving.h"
#include "services/session/ServerFailure.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>

namespace {

// The row the browser shows for a drive item of the fake server.
DriveRow rowOf(const DriveHarness &h, const QString &id)
{
    // The fake server's item goes through the app's own JSON parsing, so the row shows the item as
    // it stands at the moment of the call. After a change on the server, call this again for a
    // fresh row.
    return DriveRow::fromItem(
        DriveItem::fromJson(JsonValue::parse(QJsonDocument(h.drive->item(u"u1"_s, id)).toJson())));
}

// A drive file whose media the fake media store serves.
QString servedFile(DriveHarness &h, const QString &mediaId, const QString &name, const QString &mime,
                   const QByteArray &bytes)
{
    // The media record comes first because the drive item carries it in its "media" field. The
    // item's size is taken from the same bytes, so the size shown and the size served agree.
    const QJsonObject media = h.media->addFile(mediaId, bytes, mime, name);
    return h.drive->addFile(u"u1"_s, name, mime, bytes.size(), {}, {{"media", media}});
}

// Looks an action up by id among those offered for exactly these rows. An id that is not offered
// gives a default action with nothing to run, so a test that wants a clear failure checks run
// first.
DriveAction actionOf(const DriveActions &actions, const QList<DriveRow> &rows, const QString &id)
{
    for (const DriveAction &action : actions.actionsFor(rows)) {
        if (action.id == id)
            return action;
    }
    return {};
}

// Presses the confirm button of the open question and says whether there was one to press. The
// action must have been started with runDetached, since it is still waiting for this answer;
// callers wrap the result in QVERIFY.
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

// Every test builds its own harness, so fake server data does not carry over from one to the next.
// The theme, the save dialog and the animation switch are shared by the whole process, so tests
// that change them set them back at the end.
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
        // Detached, because the action waits for the chat picker that is answered below. Running
        // it synchronously would leave the test no chance to choose.
        runDetached(send.run(), u"test"_s, u"send"_s);
        auto *picker = h.waitForDialog<ChatPicker>(u"chat-picker"_s);
        QVERIFY(picker);
        picker->choose(chat);
        QTRY_COMPARE(h.conv->messages(chat).size(), 3);
        QStringList sent;
        // Joining type and media id into one string lets a single list comparison check the kind,
        // the file and the order of all three messages.
        for (const QJsonObject &m : h.conv->messages(chat))
            sent.append(m.value(u"type"_s).toString() + u':' + m.value(u"media_id"_s).toString());
        // A photo goes as a file, byte for byte.
        QCOMPARE(sent, (QStringList{"document:s-pdf", "document:s-jpg", "video:s-mp4"}));
        // Polled, since the notice may follow a little after the third message is stored.
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Sent to Hiking club 🏔️"_s);
        // The browser is deleted by hand while the harness, a local destroyed at the end of the
        // test, is still there.
        delete b;
    }

    void downloadAsksForOneAndSavesSeveral()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString downloads = h.dir.filePath(u"Downloads"_s);
        // Points saving at a folder inside the harness's own directory, so the test writes nothing
        // into the user's real Downloads. The path is captured by value because this setting can
        // outlive the local variable.
        MediaSaving::setDownloadsDirectoryFor([downloads] { return downloads; });
        const QString a = servedFile(h, u"d-a"_s, u"minutes.pdf"_s, u"application/pdf"_s, "minutes");
        const QString b = servedFile(h, u"d-b"_s, u"notes — draft.txt"_s, u"text/plain"_s, "notes");
        DriveBrowser *br = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(br));

        int asked = 0;
        const QString chosen = h.dir.filePath(u"picked.pdf"_s);
        // Stands in for the system's save dialog: it counts the questions and answers with a fixed
        // path. It refers to locals of this test, so it has to be removed before they go.
        MediaSaveFlow::setSaveDialog([&](QWidget *, const QString &) -> std::optional<QString> {
            ++asked;
            return chosen;
        });
        // With the dialog faked there is nothing to wait for from outside, so the action can run
        // to its end here.
        runSync(actionOf(br->actions(), {rowOf(h, a)}, u"download"_s).run());
        QCOMPARE(asked, 1);
        // Seven bytes is the length of "minutes", the content served for this file. It lands under
        // the chosen name, picked.pdf, and not under its own.
        QTRY_COMPARE(QFileInfo(chosen).size(), qint64(7));

        // Several files go straight to Downloads without a question.
        runSync(actionOf(br->actions(), {rowOf(h, a), rowOf(h, b)}, u"download"_s).run());
        // Still one: the count from the single download has not moved.
        QCOMPARE(asked, 1);
        // The files keep their own names here, the dash and spaces included. The sizes are again
        // those of the contents, 7 for "minutes" and 5 for "notes".
        QTRY_COMPARE(QFileInfo(downloads + u"/Kestrano/minutes.pdf"_s).size(), qint64(7));
        QTRY_COMPARE(QFileInfo(downloads + u"/Kestrano/notes — draft.txt"_s).size(), qint64(5));
        // Takes the fake away while the counter and path it refers to still exist.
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
        // One row starts starred and the other does not, which makes the first selection a mixed
        // one. A file and a folder are used together, so the action is checked on both kinds.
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
        // The order of the steps matters: the first leaves both rows starred, and that is what
        // turns the action into "Unstar" for the second.
        for (const Step &step :
             {Step{u"Star"_s, true, u"Starred"_s}, Step{u"Unstar"_s, false, u"Unstarred"_s}}) {
            // The server keeps every request, so the count beforehand marks where this step's own
            // begin. In the first step it is 0; in the second it is 2, and mid(2) leaves the two
            // new ones.
            const qsizetype before = h.server.requests("PATCH", u"/api/v1/drive/items/{id}"_s).size();
            // The rows are read from the server again in each step, so they carry the stars the
            // step before has set.
            const DriveAction star = actionOf(b->actions(), {rowOf(h, plan), rowOf(h, trips)}, u"star"_s);
            QCOMPARE(star.label, step.label);
            runSync(star.run());
            const QList<FakeRequest> patches =
                h.server.requests("PATCH", u"/api/v1/drive/items/{id}"_s).mid(before);
            QCOMPARE(patches.size(), 2);
            QCOMPARE(patches.at(0).param(u"id"_s), plan);
            QCOMPARE(patches.at(1).param(u"id"_s), trips);
            // The whole body is compared, so a request that sent any other field would fail. The
            // file already starred gets its request in the first step too.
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
        // Both actions share this counter, but just "Rename" is clicked below, so it counts the
        // clicks that reached their action.
        const auto run = [&ran]() -> QCoro::Task<> {
            ++ran;
            co_return;
        };
        const QList<DriveAction> actions{{u"rename"_s, u"Rename"_s, u"pencil"_s, false, run},
                                         {u"delete"_s, u"Delete"_s, u"delete"_s, true, run}};
        // The sheet is opened anew for each theme, with the theme set first so that it is built in
        // those colours.
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            runDetached(DriveRowMenu::showRowActions(h.window.get(), row, actions), u"test"_s, u"sheet"_s);
            QDialog *sheet = h.waitForDialog(u"drive-row-sheet"_s);
            QVERIFY(sheet);
            auto *head = sheet->findChild<DriveRowSheetHead *>();
            QVERIFY(head);
            // The head takes the place of a plain text title; the two must not appear together.
            QVERIFY(!sheet->findChild<QLabel *>(u"sheet-title"_s));
            // The accessible name is the full name, however much of it the two lines have room
            // for.
            QCOMPARE(head->accessibleName(), row.name);
            QVERIFY(head->facts().startsWith(row.meta() + u", "_s));
            // The long name takes a second line where the sheet is narrow, never a third.
            QVERIFY(head->heightForWidth(340) > head->heightForWidth(2000));
            QCOMPARE(head->heightForWidth(340), head->heightForWidth(200));
            QVERIFY(saveScreenShot(sheet, dark ? u"drive_row_sheet_dark"_s : u"drive_row_sheet_light"_s));
            sheet->findChild<QPushButton *>(u"action-rename"_s)->click();
            // The counter is not reset between the themes, so the first click brings it to 1 and
            // the second to 2.
            QTRY_COMPARE(ran, dark ? 2 : 1);
        }
        AppTheme::instance().apply(Brightness::Light);
    }

    // A photo's sheet shows its picture in the tile once it has arrived.
    void rowSheetTileShowsThePicture()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // A picture of one flat colour, so that whatever part of it the tile shows, its centre
        // pixel is pure red.
        const QString id = servedFile(h, u"sheet-photo"_s, u"lake at dawn.png"_s, u"image/png"_s,
                                      pngBytes(QSize(64, 48), QColor(Qt::red)));
        // Declared after the harness, so it is destroyed before the store whose media index it
        // uses.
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
        // Paints the head afresh on each call and reads one pixel: 16 pixels in from the left plus
        // half the tile's width, at half the head's height.
        const auto tileCentre = [head] {
            return head->grab().toImage().pixelColor(16 + DriveRowSheetHead::kTile / 2, head->height() / 2);
        };
        // The picture arrives some time after the sheet opens, so the pixel is read again until it
        // turns red.
        QTRY_COMPARE(tileCentre(), QColor(Qt::red));
        QVERIFY(saveScreenShot(sheet, u"drive_row_sheet_picture_light"_s));
        AppTheme::instance().apply(Brightness::Dark);
        QVERIFY(saveScreenShot(sheet, u"drive_row_sheet_picture_dark"_s));
        AppTheme::instance().apply(Brightness::Light);
        // Dismisses the sheet without picking an action, while the thumbnails it was given by
        // pointer still exist.
        sheet->reject();
    }

    // Moving and adding both pick through the folder dialog. Moving back to
    // the top sends a null parent and is off only where every item already
    // lies; adding chat files disables no folder, and at the top sends no
    // parent at all. A long path shows its end.
    void movingAndAddingPickTheirFolder()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // The app's look, as at start-up.
        AppTheme::instance().apply(Brightness::Light);
        // The only folder at the top, with both files inside it. This decides what the dialog
        // lists and where moving is allowed.
        const QString trips = h.drive->addFolder(u"u1"_s, u"Trips 🏔️"_s);
        const QString a = h.drive->addFile(u"u1"_s, u"a.pdf"_s, u"application/pdf"_s, 10, trips);
        const QString b = h.drive->addFile(u"u1"_s, u"b.pdf"_s, u"application/pdf"_s, 10, trips);
        DriveBrowser *br = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(br));

        runDetached(actionOf(br->actions(), {rowOf(h, a), rowOf(h, b)}, u"move"_s).run(), u"test"_s,
                    u"move"_s);
        // The dialog goes away by itself after a successful move. The QPointer then turns null,
        // which the test waits for below, where a plain pointer would dangle.
        QPointer<MoveDialog> move = h.waitForDialog<MoveDialog>(u"move-dialog"_s);
        QVERIFY(move);
        QCOMPARE(move->windowTitle(), u"Move 2 items"_s);
        auto *here = move->findChild<QPushButton *>(u"move-action"_s);
        QCOMPARE(here->text(), u"Move here"_s);
        // At the top the list holds one entry, the Trips folder; files are not offered as places
        // to move to.
        QTRY_COMPARE(move->folderList()->count(), 1);
        // Neither file lies at the top, so moving there is a real change.
        QVERIFY(here->isEnabled());
        move->enter(trips, u"Trips 🏔️"_s);
        // Both files already lie in Trips, so the move would do nothing and the button is off.
        QVERIFY(!here->isEnabled());
        // Deep down a path of long names, the folder shown stays in sight.
        for (int level = 0; level < 4; ++level)
            move->enter(u"deep-%1"_s.arg(level), u"A folder with a rather long name, level %1"_s.arg(level));
        auto *path = move->findChild<QScrollArea *>(u"move-path"_s);
        // Crumbs count from 0 at the top: Trips is 1 and the four deep folders are 2 to 5, so
        // number 5 is the folder shown.
        auto *last = move->findChild<QPushButton *>(u"move-crumb-5"_s);
        QVERIFY(path && last);
        // Laid out, the path is wider than its view; no crumb is squeezed.
        QTRY_VERIFY(path->widget()->width() > path->viewport()->width());
        for (auto *crumb : path->widget()->findChildren<QPushButton *>())
            QVERIFY2(crumb->width() >= crumb->sizeHint().width(), qPrintable(crumb->text()));
        // The crumb's left and right edges are measured in the view's own coordinates. Both must
        // lie between 0 and the view's width, so the whole crumb is visible and not just a part.
        QTRY_VERIFY(last->mapTo(path->viewport(), QPoint(0, 0)).x() >= 0);
        QCOMPARE_LE(last->mapTo(path->viewport(), QPoint(last->width(), 0)).x(), path->viewport()->width());
        QVERIFY(saveScreenShot(move, u"move_dialog_path_light"_s));
        // Back to crumb 0, the top, where the button has to come on again after being off in
        // Trips.
        move->goTo(0);
        QVERIFY(here->isEnabled());
        here->click();
        QTRY_COMPARE(DriveHarness::snackOf(br), u"Moved 2 items"_s);
        QTRY_VERIFY(!move);
        const QList<FakeRequest> patches = h.server.requests("PATCH", u"/api/v1/drive/items/{id}"_s);
        QCOMPARE(patches.size(), 2);
        // The key must be there with an explicit null; a body without parent_id would not equal
        // this one.
        for (const FakeRequest &patch : patches)
            QCOMPARE(patch.jsonObject(), (QJsonObject{{"parent_id", QJsonValue::Null}}));
        QCOMPARE(h.namesIn(std::nullopt), (QStringList{u"Trips 🏔️"_s, u"a.pdf"_s, u"b.pdf"_s}));

        DrivePlace sent;
        sent.chatFolder = ChatFolder::Sent;
        QList<DriveRow> files;
        for (const auto &[id, name] :
             {std::pair{u"m-1"_s, u"minutes.pdf"_s}, std::pair{u"m-2"_s, u"agenda.pdf"_s}}) {
            const QJsonObject media = h.drive->mediaRecord(id, u"application/pdf"_s, 5, name);
            const QJsonObject file = h.drive->addChatFile(u"u1"_s, u"sent"_s, media, u"c1"_s, u"Team"_s,
                                                          u"Ann"_s, u"2026-12-01T10:00:00Z"_s);
            // Chat files have their own JSON and their own way to become a row, so rowOf does not
            // serve here.
            files.append(DriveRow::chatFile(
                ChatFile::fromJson(JsonValue::parse(QJsonDocument(file).toJson())), *sent.chatFolder));
        }
        const DriveRow minutes = files.at(0);
        const DriveRow agenda = files.at(1);
        br->setPlace(sent);
        QVERIFY(DriveHarness::loaded(br));
        const auto adds = [&h] { return h.server.requests("POST", u"/api/v1/drive/items"_s); };
        struct Add {
            QList<DriveRow> rows;
            QString title;
            std::optional<QString> folder;
            QString said;
        };
        // One file added at the top and two added inside Trips cover both wordings of the title
        // and notice, and both shapes of the request.
        for (const Add &add :
             {Add{{minutes}, u"Add “minutes.pdf” to a folder"_s, std::nullopt, u"Added to the folder"_s},
              Add{{minutes, agenda},
                  u"Add 2 files to a folder"_s,
                  trips,
                  u"Added 2 files to the folder"_s}}) {
            const qsizetype before = adds().size();
            runDetached(actionOf(br->actions(), add.rows, u"add-to-folder"_s).run(), u"test"_s, u"add"_s);
            QPointer<MoveDialog> dialog = h.waitForDialog<MoveDialog>(u"move-dialog"_s);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), add.title);
            auto *action = dialog->findChild<QPushButton *>(u"move-action"_s);
            QCOMPARE(action->text(), u"Add here"_s);
            QTRY_COMPARE(dialog->folderList()->count(), 1);
            // The chat files lie in no drive folder yet, so there is no place where adding would
            // be pointless, and Trips can be entered.
            QVERIFY(dialog->folderList()->item(0)->flags() & Qt::ItemIsEnabled);
            QVERIFY(action->isEnabled());
            if (add.folder)
                dialog->enter(*add.folder, u"Trips 🏔️"_s);
            QVERIFY(action->isEnabled());
            action->click();
            QTRY_COMPARE(DriveHarness::snackOf(br), add.said);
            QTRY_VERIFY(!dialog);
            // Keeps this round's requests apart from the last: the first round starts at 0, the
            // second at 1, and skipping that one leaves its two.
            const QList<FakeRequest> posted = adds().mid(before);
            QCOMPARE(posted.size(), add.rows.size());
            for (int i = 0; i < posted.size(); ++i) {
                // The expected body gets parent_id just when a folder was entered. As whole
                // objects are compared, a null parent sent at the top would fail, unlike in the
                // move above.
                QJsonObject body{{"media_id", add.rows.at(i).media->id}};
                if (add.folder)
                    body.insert(u"parent_id"_s, *add.folder);
                QCOMPARE(posted.at(i).jsonObject(), body);
            }
        }
        delete br;

        // A pick that fails keeps the dialog open, its words under the list,
        // and the button ready for another try.
        auto *failing = new MoveDialog(
            h.window.get(), h.service(), {},
            [](std::optional<QString>) -> QCoro::Task<> {
                // The co_return after this makes the lambda a coroutine, so the failure travels
                // inside the task and reaches the dialog when it awaits the pick.
                ServerFailure::raiseUnreachable();
                co_return;
            },
            u"Add “minutes.pdf” to a folder"_s, u"Add here"_s);
        failing->show();
        // Waiting for the folder list first means the error seen later comes from the pick and not
        // from loading.
        QTRY_COMPARE(failing->folderList()->count(), 1);
        auto *retry = failing->findChild<QPushButton *>(u"move-action"_s);
        retry->click();
        QTRY_COMPARE(failing->errorText(), u"Could not reach the server."_s);
        QVERIFY(failing->isVisible());
        QVERIFY(retry->isEnabled());
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
            QVERIFY(
                saveScreenShot(failing, dark ? u"move_dialog_error_dark"_s : u"move_dialog_error_light"_s));
        }
        AppTheme::instance().apply(Brightness::Light);
        // A failed pick leaves the dialog open, so the test has to delete this one itself.
        delete failing;
    }

    // Sending stops at the first failure and counts what went; the messages
    // sent before it stay.
    void sendingStopsAtTheFirstFailure()
    {
        DriveHarness h;
        const QString chat = h.conv->addGroupChat(u"Book club"_s, {u"u1"_s}, u"books"_s);
        QVERIFY(h.start());
        QList<DriveRow> rows;
        // Each file gets its own media id, such as "send-one.pdf", so the three do not share a
        // record in the media store.
        for (const QString &name : {u"one.pdf"_s, u"two.pdf"_s, u"three.pdf"_s})
            rows.append(rowOf(h, servedFile(h, u"send-"_s + name, name, u"application/pdf"_s, "pdf")));
        DriveBrowser *b = h.browser(DrivePlace{});
        QVERIFY(DriveHarness::loaded(b));
        int stored = 0;
        // The fault is armed once the second message is stored, so it hits the third send. This
        // relies on files going out one after another. With the browser as context, the connection
        // ends when the browser is deleted.
        connect(h.conv.get(), &FakeConversation::messageStored, b, [&h, &stored] {
            if (++stored == 2)
                h.conv->failNextSends(1, FakeConversation::SendFault::RequestLost);
        });
        runDetached(actionOf(b->actions(), rows, u"send"_s).run(), u"test"_s, u"send"_s);
        auto *picker = h.waitForDialog<ChatPicker>(u"chat-picker"_s);
        QVERIFY(picker);
        picker->choose(chat);
        // The count covers the files that went before the failure, 2 of 3, and the reason follows
        // it.
        QTRY_COMPARE(DriveHarness::snackOf(b),
                     u"Sent 2 of 3: Can't reach the server. Check your connection and try again."_s);
        QCOMPARE(h.conv->messages(chat).size(), 2);
        delete b;
    }

    // While the info sheet of an own file looks for its cloud copy, the
    // kit's spinner turns under the "Cloud Storage" caption, and stands
    // still once motion is reduced.
    void mediaInfoLooksForTheCloudCopyWithTheSpinner()
    {
        DriveHarness h;
        QVERIFY(h.start());
        // An own file, sent as itself (not forwarded), that the drive is asked about.
        QJsonObject json = QJsonDocument::fromJson(R"({"id": "m1", "chat_id": "c1", "sender_id": "u1",
            "sequence": 1, "type": "file", "body": "", "created_at": "2026-03-01T10:00:00Z"})")
                               .object();
        json.insert(u"media"_s, h.drive->mediaRecord(u"md1"_s, u"application/pdf"_s, 1000, u"plan.pdf"_s));
        const Message message = Message::fromQt(json);
        // A failing check returns from the test at once. The guard still turns animations back on
        // then, so later tests are not left without them.
        const auto motion = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
        // The drive lookup is left hanging, which holds the sheet in its loading state for as long
        // as the test needs. It must be set before the sheet is shown and asks.
        h.server.failNextOn("GET", u"/api/v1/drive/items"_s, FakeFault::hang());
        auto sheet = std::make_unique<MediaInfoSheet>(h.window.get(), h.store.get(), message, true,
                                                      std::function<void()>(), u"You"_s);
        h.scope->attach(sheet.get());
        sheet->QDialog::show();
        // The one request left waiting is the lookup; from here on the sheet must show that it is
        // loading.
        QTRY_COMPARE(h.server.pendingRequests().size(), 1);
        // The cast yields null both when the widget is missing and when it is of another kind, so
        // the check below covers the two cases.
        auto *spinner =
            qobject_cast<ProgressIndicator *>(sheet->findChild<QWidget *>(u"media-info-loading"_s));
        QVERIFY(spinner);
        QTRY_VERIFY(spinner->turning());
        // Reducing motion while the spinner already turns checks that it reacts to the change, not
        // just to the setting at its creation.
        SkeletonList::setAnimationsDisabled(true);
        QTRY_VERIFY(!spinner->turning());
        // A still picture: the shot waits for moving marks to settle.
        QVERIFY(saveScreenShot(sheet.get(), u"media_info_loading_light"_s));
        // Lets the held lookup finish. The "Saved" row then takes the place of the spinner, which
        // must be gone.
        QVERIFY(h.server.answerPending(h.server.pendingRequests().first()));
        QTRY_VERIFY(sheet->findChild<QWidget *>(u"media-info-Saved"_s));
        QVERIFY(!sheet->findChild<QWidget *>(u"media-info-loading"_s));
    }

    void trashRestoresAndDeletesForGood()
    {
        DriveHarness h;
        QVERIFY(h.start());
        const QString kept = h.drive->addFile(u"u1"_s, u"keep me.pdf"_s, u"application/pdf"_s, 10);
        const QString gone = h.drive->addFile(u"u1"_s, u"old scan.pdf"_s, u"application/pdf"_s, 10);
        const QString refused = h.drive->addFile(u"u1"_s, u"locked.pdf"_s, u"application/pdf"_s, 10);
        // The files are put in the Trash directly on the server, so the requests counted later
        // come from the actions alone.
        for (const QString &id : {kept, gone, refused})
            h.drive->setItemField(u"u1"_s, id, u"trashed_at"_s, u"2026-12-10T10:00:00Z"_s);
        DrivePlace trash;
        trash.section = DriveSection::Trash;
        DriveBrowser *b = h.browser(trash);
        QVERIFY(DriveHarness::loaded(b));

        // Restoring asks nothing, so it can run to its end here, unlike deleting for good.
        runSync(actionOf(b->actions(), {rowOf(h, kept)}, u"restore"_s).run());
        QCOMPARE(h.server.requests("POST", u"/api/v1/drive/items/{id}/restore"_s).first().param(u"id"_s),
                 kept);
        QCOMPARE(DriveHarness::snackOf(b), u"Restored"_s);
        QVERIFY(!h.drive->item(u"u1"_s, kept).value(u"trashed_at"_s).isString());

        // Deleting for good asks first; each row is one request, in order,
        // and one refusal does not stop the run.
        h.drive->refuseNext(u"DELETE /api/v1/drive/items/{id}"_s, 409, u"busy"_s,
                            u"Try again in a moment."_s);
        // The row to be refused comes first on purpose: if the run stopped at a failure, the
        // second request would not appear. Sending files, by contrast, does stop there.
        runDetached(actionOf(b->actions(), {rowOf(h, refused), rowOf(h, gone)}, u"forever"_s).run(),
                    u"test"_s, u"forever"_s);
        QVERIFY(confirm(h));
        QTRY_COMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/items/{id}"_s), 2);
        const QList<FakeRequest> deletes = h.server.requests("DELETE", u"/api/v1/drive/items/{id}"_s);
        QCOMPARE(deletes.at(0).param(u"id"_s), refused);
        QCOMPARE(deletes.at(1).param(u"id"_s), gone);
        // The notice counts the failures, 1 of 2, and repeats the server's own message.
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Deleted. 1 of 2 failed: Try again in a moment."_s);
        // The deleted item is gone from the server altogether, not just marked, while the refused
        // one is still there.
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
        // The cancelled question has to be out of sight before the button is pressed again, so
        // that the next one is not mistaken for it.
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/trash"_s), 0);

        empty->click();
        QVERIFY(confirm(h));
        QTRY_COMPARE(DriveHarness::snackOf(b), u"Trash emptied"_s);
        // The whole Trash goes in one request, though it held two files; deleting chosen rows
        // takes one request for each.
        QCOMPARE(h.server.requestCount("DELETE", u"/api/v1/drive/trash"_s), 1);
        // The list reloads into the Trash's empty text.
        QTRY_VERIFY(b->findChild<QWidget *>(u"drive-empty"_s));
        QCOMPARE(b->filter()->rowCount(), 0);
        delete b;
    }
};

// Supplies main() with the application object that widgets need and runs the private slots as
// tests. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestDriveActions)
#include "tst_drive_actions.moc"
