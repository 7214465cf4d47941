// The attach screens drawn offscreen with realistic files, light and dark,
// wide and narrow, into the screens folder; the photo editor's geometry at
// full resolution; the send-files dialog's titles, spoilers and remembered
// choice.
#include "FakeServer.h"
#include "FakeTiles.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "TestUtil.h"
#include "VideoClip.h"

#include "core/Async.h"
#include "core/config/Preferences.h"
#include "core/storage/SecurePrivateFolder.h"
#include "features/attach/AttachSheet.h"
#include "features/attach/ContactPicker.h"
#include "features/attach/FilePickerSheet.h"
#include "features/attach/FilePicking.h"
#include "features/attach/FileRowDelegate.h"
#include "features/attach/LocationPickerScreen.h"
#include "features/attach/NewPollScreen.h"
#include "features/attach/PhotoCanvas.h"
#include "features/attach/PhotoEditor.h"
#include "features/attach/PhotoPicking.h"
#include "features/attach/SendFilesDialog.h"
#include "features/attach/SharePreview.h"
#include "features/attach/VideoFilePreview.h"
#include "features/composer/EntityTextController.h"
#include "features/viewers/PhotoCropScreen.h"
#include "services/media/MapTiles.h"
#include "services/media/PrivateTempFile.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Paints a sky, a hill and a sun, so the shots have smooth colour and clear shapes to show.
// QImage::save takes the format from the suffix of `name`: the same helper makes a JPEG for
// m_photo and a PNG for m_wide.
QString writePhoto(const QString &folder, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x4F, 0x8E, 0xD8));
    sky.setColorAt(1, QColor(0xF3, 0xB5, 0x6B));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2E, 0x5E, 0x3A));
    painter.setPen(Qt::NoPen);
    // The hill's centre lies below the picture and only its top shows: at 1200 × 900 the centre is
    // (360, 990) and the vertical radius 450, so it rises to y = 540.
    painter.drawEllipse(QPointF(size.width() * 0.3, size.height() * 1.1), size.width() * 0.6,
                        size.height() * 0.5);
    painter.setBrush(QColor(0xFF, 0xE0, 0x82));
    painter.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.3), size.height() * 0.1,
                        size.height() * 0.1);
    painter.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path);
    return path;
}

// The bytes are all 'x', so the result has the wanted size and suffix but nothing in it decodes as
// a picture or a film. A file of the same name in the folder is overwritten, so a name that is
// already taken must not be used again for another purpose.
QString writeFile(const QString &folder, const QString &name, qsizetype size)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'x'));
    return path;
}

// Deliberately not in the order of the tabs: sheetTabsFollowTheFixedOrder expects the sheet to
// sort them itself, and to fold photo and video into one Gallery tab, which makes six tabs out of
// these seven options.
QList<AttachOption> allOptions()
{
    return {{u"photo"_s, u"photo"_s, u"Photo"_s},
            {u"video"_s, u"video"_s, u"Video"_s},
            {u"poll"_s, u"poll"_s, u"Poll"_s},
            {u"document"_s, u"document"_s, u"File"_s},
            {u"location"_s, u"location"_s, u"Location"_s},
            {u"person"_s, u"contact"_s, u"Contact"_s},
            {u"music"_s, u"music"_s, u"Music"_s}};
}

// A position service a screen shot sets.
struct ShotLocation : DeviceLocation {
    // The defaults describe a working device: services on, permission granted, a position at once.
    // A state shot changes one field before its page is made.
    bool on = true;
    // Returned by the question and by the request alike, so a denial stays a denial even when the
    // screen asks again.
    Permission state = Permission::Granted;
    bool fail = false;
    bool hold = false; // never answers: the picker keeps looking
    bool servicesOn() override { return on; }
    Permission permission() override { return state; }
    QCoro::Task<Permission> requestPermission() override { co_return state; }
    QCoro::Task<LocationFix> current() override
    {
        // Tested before `fail`, so with both set it waits and does not throw.
        if (hold)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        if (fail)
            throw std::runtime_error("no fix");
        // The same position on each call, so the map shows the same place in all the shots.
        co_return LocationFix{48.85837, 2.294481, 8, std::nullopt};
    }
};

// `phone` is passed on as it is; std::nullopt makes a contact without a number, as the contact
// picker's shot needs for one of its rows.
Contact contactOf(const QString &id, const QString &name, const std::optional<QString> &phone)
{
    Contact contact;
    contact.user.id = id;
    contact.user.displayName = name;
    contact.user.phoneNumber = phone;
    return contact;
}

} // namespace

// Qt Test runs the slots in the order they are declared here, after initTestCase, and they share
// the files below and the stored preferences. That order matters:
// dialogSpoilersAndRememberedChoice leaves "send as documents" remembered, so a later case that
// wants pictures shown as media has to remove the preference or override it, as
// spoileredVideoShowsItsPictureBlurred and editHintSitsCloseUnderThePictures do.
class TestAttachScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screens();
    void sheetTabsFollowTheFixedOrder();
    void sheetGoesAwayDraggedDownOrClickedBeside();
    void fileRowsShowTheirType();
    void fileListsShowLoadingAndErrorStates();
    void editorRendersAtFullResolution();
    void editorWorksOffTheInterfaceThread();
    void editorKeepsStrokesThroughTurns();
    void dialogTitles_data();
    void dialogTitles();
    void dialogSpoilersAndRememberedChoice();
    void spoileredVideoShowsItsPictureBlurred();
    void photoPickingBoundsAndGifs();
    void sharePreviewPagesAndCaption();
    void fieldsGrowToTheirLines();
    void actionScreens();
    void fileRowsTickAtTheirEndAndSendCounts();
    void editHintSitsCloseUnderThePictures();
    void heldKeysPasteAndSendOnce();

private:
    // Removes the folder with its contents when the test object goes. The cases write into it too,
    // so their file names must not clash with the four kept below.
    QTemporaryDir m_files;
    QString m_photo;
    // 1000 × 800 pixels. The editor cases count on these numbers: half of each side is 500 × 400,
    // one turn gives 800 × 1000, and a hundredth of the width is 10 pixels.
    QString m_wide;
    // Only a video by its name; it holds no film. The case that needs one that plays makes its own
    // clip.
    QString m_video;
    // Also serves as the file that is no picture in editorRendersAtFullResolution.
    QString m_pdf;
};

// Runs once before the other cases. The long names, one with an emoji and one with a dash and
// brackets, make the rows and titles cope with realistic text on the narrow screens.
void TestAttachScreens::initTestCase()
{
    m_photo = writePhoto(m_files.path(), u"Summer evening at the lake 🌅 with everyone.jpg"_s, {1200, 900});
    m_wide = writePhoto(m_files.path(), u"panorama.png"_s, {1000, 800});
    // 3 << 20 is 3 × 1,048,576 = 3,145,728 bytes.
    m_video = writeFile(m_files.path(), u"clip.mp4"_s, 3 << 20);
    m_pdf = writeFile(m_files.path(), u"Quarterly report — final version (signed).pdf"_s, 845000);
}

// Two themes times two widths give four passes of nine shots each. The name of a shot ends in its
// theme and size, as in "send-files-dark-narrow", so no pass overwrites the pictures of another.
void TestAttachScreens::screens()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // Set before the window and its sheets are built, so they are made under the theme they
        // are shot in.
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;
        for (const int width : {900, 420}) {
            const QString size = width > 600 ? u"-wide"_s : u"-narrow"_s;
            QWidget window;
            window.resize(width, 760);
            window.show();
            // The sheets and dialogs below take this window as their parent, so it has to be on
            // the screen before they are laid out against it.
            QVERIFY(QTest::qWaitForWindowExposed(&window));

            AttachSheet sheet(&window, allOptions());
            sheet.show();
            QVERIFY(saveScreenShot(&sheet, u"attach-sheet"_s + theme + size));
            // Each sheet is closed before the next opens on the same window, so none lies over
            // another's shot.
            sheet.close();
            AttachSheet noGallery(&window, {{u"location"_s, u"location"_s, u"Location"_s},
                                            {u"person"_s, u"contact"_s, u"Contact"_s}});
            noGallery.show();
            QVERIFY(saveScreenShot(&noGallery, u"attach-sheet-no-gallery"_s + theme + size));
            noGallery.close();

            Download download;
            download.mediaId = u"m1"_s;
            download.fileName = u"Quarterly report — final version (signed).pdf"_s;
            download.path = m_pdf;
            download.downloadedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 30));
            // A copy keeps the media id "m1"; only the name, the path and the time are replaced,
            // and the picker still has to list both files.
            Download picture = download;
            picture.fileName = u"Summer evening at the lake 🌅 with everyone.jpg"_s;
            picture.path = m_photo;
            picture.downloadedAt = QDateTime(QDate(2026, 3, 9), QTime(18, 5));
            FilePickerSheet picker(&window, QString(), {download, picture}, {m_video});
            picker.show();
            // The rows arrive after show(), so the shot waits for both of them; the third file is
            // given as one of the user's own and does not count here.
            QTRY_COMPARE(picker.recentList()->count(), 2);
            // Files are ticked by path; this gives the shot one ticked row beside one that is not.
            picker.toggle(m_photo);
            QVERIFY(saveScreenShot(&picker, u"file-picker"_s + theme + size));
            picker.showOwnFiles();
            QTRY_VERIFY(picker.ownList()->isVisible());
            QVERIFY(saveScreenShot(&picker, u"file-picker-own"_s + theme + size));
            picker.close();

            // One file of each kind: photo, video, document. The bold entity runs from 0 over six
            // characters, which is exactly the word "Photos" in the caption.
            SendFilesDialog dialog(&window, {m_photo, m_video, m_pdf}, false,
                                   {u"Photos from Saturday 🎉"_s, {TextEntity{u"bold"_s, 0, 6}}});
            dialog.show();
            QVERIFY(saveScreenShot(&dialog, u"send-files"_s + theme + size));
            // The actions sit in one row of ordinary height inside the dialog.
            const auto *sendButton = dialog.findChild<QWidget *>(u"send-files-send"_s);
            const auto *cancelButton = dialog.findChild<QWidget *>(u"send-files-cancel"_s);
            // A button stretched by the layout would be taller than 44 pixels; on the narrow
            // window this also catches a row that has wrapped or grown.
            QVERIFY(sendButton->height() <= 44 && cancelButton->height() <= 44);
            QVERIFY(dialog.rect().contains(sendButton->geometry()));
            QCOMPARE(sendButton->geometry().center().y(), cancelButton->geometry().center().y());
            // Item 0 is the photo, so the cover and its pill appear over the first picture.
            dialog.toggleSpoiler(0);
            // The cover's pill: "Spoiler" on black at 54 %, keyed for tools.
            const auto *pill = dialog.findChild<QLabel *>(u"media-spoiler"_s);
            QVERIFY(pill && pill->text() == u"Spoiler"_s);
            QVERIFY(pill->styleSheet().contains(u"rgba(0,0,0,138)"_s));
            QVERIFY(saveScreenShot(&dialog, u"send-files-spoiler"_s + theme + size));
            dialog.setAsDocument(true);
            QVERIFY(saveScreenShot(&dialog, u"send-files-as-documents"_s + theme + size));
            dialog.close();

            PhotoEditor editor(&window, m_photo, false);
            editor.show();
            // Decoding ends later than show(), and the corners can only be dragged on a decoded
            // picture.
            QTRY_VERIFY(editor.decoded());
            // Corner 0 is the top left and corner 3 the bottom right; the steps are shares of the
            // picture. The crop goes from the full picture to left 0.1, top 0.15, right 0.95,
            // bottom 0.9.
            editor.dragCorner(0, {0.1, 0.15});
            editor.dragCorner(3, {-0.05, -0.1});
            QVERIFY(saveScreenShot(&editor, u"photo-editor-crop"_s + theme + size));
            editor.setDrawing(true);
            editor.beginStroke({0.2, 0.5});
            // Twenty points from x = 0.22 to 0.6 along a sine 0.1 high; i / 3 ends at about 6.7, a
            // little over one full wave, so the shot shows a line with curves both ways.
            for (int i = 1; i <= 20; ++i)
                editor.extendStroke({0.2 + i * 0.02, 0.5 - std::sin(i / 3.0) * 0.1});
            QVERIFY(saveScreenShot(&editor, u"photo-editor-draw"_s + theme + size));
            editor.close();
        }
    }
    // The theme is shared by the whole application, so the cases after this one would otherwise be
    // drawn dark.
    AppTheme::instance().apply(Brightness::Light);
}

// The window is never shown. The tabs, their clicks and the result need no screen, so the checks
// use findChild and not what is visible.
void TestAttachScreens::sheetTabsFollowTheFixedOrder()
{
    QWidget window;
    window.resize(800, 600);
    AttachSheet sheet(&window, allOptions());
    QStringList order;
    for (QToolButton *tab : sheet.findChild<QWidget *>(u"attach-tabs"_s)->findChildren<QToolButton *>())
        order.append(tab->text());
    // Seven options in, six tabs out: photo and video share Gallery, and Poll comes fourth
    // although allOptions() gives it third.
    QCOMPARE(order, (QStringList{"Gallery", "File", "Location", "Poll", "Contact", "Music"}));
    sheet.findChild<QToolButton *>(u"attach-tab-poll"_s)->click();
    // click() runs the handlers before it returns, so the result is there without waiting. An
    // action tab answers with its action and no files.
    QCOMPARE(sheet.result()->action, std::optional(u"poll"_s));
    QVERIFY(sheet.result()->files.isEmpty());
    // With neither photo, video nor document on offer, the sheet must leave out the gallery tab
    // and the button for choosing files.
    AttachSheet bare(&window, {{u"location"_s, u"location"_s, u"Location"_s}});
    QVERIFY(!bare.findChild<QToolButton *>(u"attach-tab-gallery"_s));
    QVERIFY(!bare.findChild<QWidget *>(u"attach-choose-files"_s));
}

namespace {

// The answer has two layers. The outer optional is empty while the sheet is open; once it has
// closed, the inner one is empty if nothing was chosen, or holds the choice. The coroutine writes
// through `answer` when it ends, so that variable has to outlive the sheet.
QCoro::Task<> askAttach(QWidget *window, std::optional<std::optional<AttachResult>> *answer)
{
    *answer = co_await AttachSheet::ask(window, allOptions());
}

// The sheet asked for and shown; none when it never showed.
AttachSheet *openAttachSheet(QWidget *window, std::optional<std::optional<AttachResult>> *answer)
{
    // Cleared first, or the answer of the previous round would pass for the answer of this one.
    answer->reset();
    runDetached(askAttach(window, answer), u"test"_s, u"attach"_s);
    AttachSheet *shown = nullptr;
    (void)QTest::qWaitFor([&] {
        // Looks at visible sheets only: one that was just put away may still be a child of the
        // window. On a timeout the result stays null, which the callers check before using it.
        for (AttachSheet *sheet : window->findChildren<AttachSheet *>())
            if (sheet->isVisible())
                shown = sheet;
        return shown != nullptr;
    });
    return shown;
}

// Presses the handle, drags it `dy` pixels down in a few steps and lets go.
void dragHandle(QWidget *handle, int dy)
{
    // Taken once in screen coordinates. The handle moves with the sheet during the drag, so a
    // point kept in its own coordinates would drift.
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    const auto send = [handle](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        // The local position is worked out anew for each event from the fixed screen point, as the
        // handle may have moved since the last one.
        QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, held, {});
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A drag of 200 pixels is sent as moves to 50, 100, 150 and 200, so the sheet sees a movement
    // and not one jump.
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + QPoint(0, dy * step / 4), Qt::LeftButton);
    // Lets go at the point of the last move, with no button held any more, as a real release
    // reports it.
    send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}

} // namespace

// Put away by a drag down past half of it, a click beside it or Escape, the
// sheet answers nothing; a shorter drag down rests on the lowest stop.
void TestAttachScreens::sheetGoesAwayDraggedDownOrClickedBeside()
{
    QWidget window;
    window.resize(600, 800);
    // Placed at the very top, clear of the sheet that covers the lower half of the window, so a
    // click on it counts as a click beside the sheet.
    auto *behind = new QPushButton(u"Behind"_s, &window);
    behind->setGeometry(10, 10, 120, 40);
    QSignalSpy pressedBehind(behind, &QPushButton::clicked);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // In screen coordinates, to be compared with the sheet's geometry below.
    const int windowBottom = window.mapToGlobal(QPoint(0, window.height())).y();

    std::optional<std::optional<AttachResult>> answer;
    AttachSheet *sheet = openAttachSheet(&window, &answer);
    QVERIFY(sheet);
    // The sheet opens at half of the window's 800 pixels.
    QCOMPARE(sheet->height(), 400);
    auto *handle = sheet->findChild<QWidget *>(u"sheet-handle"_s);
    // Leaves 200 of the 400 pixels, which is not past half, so the sheet stays and settles on its
    // lowest stop: 0.3 × 800 = 240.
    dragHandle(handle, 200);
    QCOMPARE(sheet->fraction(), 0.3);
    QCOMPARE(sheet->height(), 240);
    // QRect::bottom() is the last row inside the rectangle, one less than y + height, hence the +
    // 1. A sheet that shrank from the wrong edge would fail here.
    QCOMPARE(sheet->geometry().bottom() + 1, windowBottom);
    QVERIFY(sheet->isVisible());
    // The outer optional is still empty: the sheet is open and has answered nothing.
    QVERIFY(!answer);
    // The same 200 pixels, now from a height of 240, leave 40, which is well past half, so the
    // sheet goes away.
    dragHandle(handle, 200);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->has_value());

    sheet = openAttachSheet(&window, &answer);
    QVERIFY(sheet);
    QTest::mouseClick(behind, Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->has_value());
    // The press put the sheet away and went no further.
    QCOMPARE(pressedBehind.count(), 0);

    sheet = openAttachSheet(&window, &answer);
    QVERIFY(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->has_value());
    // With the sheet gone the window takes its clicks again.
    QTest::mouseClick(behind, Qt::LeftButton);
    // One in total, counting from the start: the earlier click beside the sheet added none.
    QCOMPARE(pressedBehind.count(), 1);
}

// A row that shows no picture of its own shows its type's icon: a film, a
// note, a picture that does not decode, a document; one type looks alike.
void TestAttachScreens::fileListsShowLoadingAndErrorStates()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;
        QWidget window;
        window.resize(420, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A gate for the loader: it waits for this action's signal, so the test decides when a
        // load ends and can look at the pending state for as long as it likes.
        QAction answer;
        // Read by the loader only after the gate opens, so its value at the moment of the trigger
        // decides how that load ends.
        bool fail = true;
        int loads = 0;
        FilePickerSheet picker(&window, QString(), {}, {});
        // The loader holds `answer`, `fail` and `loads` by reference. They are declared before the
        // picker and so are destroyed after it.
        picker.setRecentLoader([&]() -> QCoro::Task<QList<PickableFile>> {
            ++loads;
            co_await qCoro(&answer, &QAction::triggered);
            if (fail)
                throw std::runtime_error("the list is unreadable");
            // fromPath gives an optional; it is dereferenced unchecked because initTestCase has
            // written m_pdf.
            co_return QList<PickableFile>{*PickableFile::fromPath(m_pdf, QDateTime::currentDateTime())};
        });
        picker.show();
        auto *states = picker.findChild<StateStack *>(u"file-picker-recent-state"_s);
        QVERIFY(states);
        // The sheet's own first load (an account with no record) ends empty.
        QTRY_VERIFY(qobject_cast<EmptyStateView *>(states->state()));
        // Asks for a load by hand, now through the loader set above, which stops at the gate.
        runDetached(picker.loadRecent(), u"test"_s, u"load"_s);
        // Pending: the shared loading view, named for screen readers.
        QTRY_VERIFY(qobject_cast<LoadingState *>(states->state()));
        QCOMPARE(states->state()->accessibleName(), u"Loading files…"_s);
        QVERIFY(!picker.recentList()->isVisible());
        answer.trigger();
        // Failed: the shared error view with a retry that asks again.
        QTRY_VERIFY(qobject_cast<ErrorStateView *>(states->state()));
        QVERIFY(states->state()->isVisible());
        QCOMPARE(states->state()->findChild<QLabel *>(u"error-state-message"_s)->text(),
                 u"Couldn't load files."_s);
        QVERIFY(saveScreenShot(&picker, u"file-picker-error"_s + theme));
        // Taken just before the retry, so the check below holds however many loads came earlier.
        const int before = loads;
        // Must change before the gate opens again, or the retry would fail like the first load.
        fail = false;
        states->state()->findChild<QPushButton *>(u"error-state-retry"_s)->click();
        // Once the count has risen the loader has also reached its wait. A trigger sent earlier
        // would have no listener and the load would hang.
        QTRY_COMPARE(loads, before + 1);
        QTRY_VERIFY(qobject_cast<LoadingState *>(states->state()));
        answer.trigger();
        QTRY_VERIFY(picker.recentList()->isVisible());
        QCOMPARE(picker.recentList()->count(), 1);
        // With files in the list there is no state view left, neither loading nor error.
        QVERIFY(!states->state());
    }
}

void TestAttachScreens::fileRowsShowTheirType()
{
    QWidget window;
    window.resize(600, 700);
    QList<Download> downloads;
    // Four different kinds and a second PDF. All are filled with 'x', so "broken.png" cannot show
    // a picture of its own and has to fall back to an icon.
    const QStringList names{u"clip.mp4"_s, u"song.mp3"_s, u"broken.png"_s, u"notes.pdf"_s, u"other.pdf"_s};
    for (int i = 0; i < names.size(); ++i) {
        Download download;
        download.mediaId = u"m%1"_s.arg(i);
        download.fileName = names.at(i);
        // The prefix keeps these 100-byte files from overwriting m_video, which is "clip.mp4" in
        // the same folder. The rows show fileName and not the name on disk.
        download.path = writeFile(m_files.path(), u"type-"_s + names.at(i), 100);
        // Each file is a minute older than the one before: 9:00, 8:59 and so on down to 8:56.
        download.downloadedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(-60 * i);
        downloads.append(download);
    }
    FilePickerSheet picker(&window, QString(), downloads, {});
    picker.show();
    // At least as many, since the loop below picks out the rows it knows by name and passes over
    // others.
    QTRY_VERIFY(picker.recentList()->count() >= names.size());
    QHash<QString, QImage> tiles;
    for (int i = 0; i < picker.recentList()->count(); ++i) {
        const QListWidgetItem *item = picker.recentList()->item(i);
        // The row's text has the name on its first line; only that line is compared.
        const QString name = item->text().section(u'\n', 0, 0);
        if (names.contains(name))
            tiles.insert(name, item->icon().pixmap(QSize(44, 44)).toImage());
    }
    // One tile for each name, so no row was missed; without this a missing tile would be compared
    // as a null image.
    QCOMPARE(tiles.size(), names.size());
    // Compares the first four pairwise, six pairs in all. The fifth is left out because it must
    // look like the fourth, which the last check covers.
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j)
            QVERIFY2(tiles.value(names.at(i)) != tiles.value(names.at(j)),
                     qPrintable(names.at(i) + u" / "_s + names.at(j)));
    }
    QCOMPARE(tiles.value(u"notes.pdf"_s), tiles.value(u"other.pdf"_s));
}

// The editor is never shown; the crop, the turns and the written file are checked straight on its
// state. The crop is kept in shares of the picture from 0 to 1, so the expected pixels follow from
// the 1000 × 800 of m_wide.
void TestAttachScreens::editorRendersAtFullResolution()
{
    PhotoEditor editor(nullptr, m_wide, false);
    QTRY_VERIFY(editor.decoded());
    QVERIFY(!editor.failed());
    // Nothing changed, or a corner moved out and back: no file.
    editor.dragCorner(0, {0.3, 0.3});
    editor.dragCorner(0, {-0.3, -0.3});
    editor.save();
    QVERIFY(!editor.written());
    // A corner stops at the picture's edge and a tenth before the other edge.
    editor.dragCorner(0, {2.0, -1.0});
    // The step of 2.0 to the right is held at 0.9, a tenth before the right edge, and the step of
    // -1.0 upward is held at 0.
    QCOMPARE(editor.crop(), QRectF(QPointF(0.9, 0), QPointF(1, 1)));
    // From (0.9, 0) to (0.1, 0.2); the bottom right corner then goes from (1, 1) to (0.6, 0.7).
    editor.dragCorner(0, {-0.8, 0.2});
    editor.dragCorner(3, {-0.4, -0.3});
    // Compared with a tolerance, because 0.9 - 0.8 does not give exactly 0.1 in floating point.
    QVERIFY(qAbs(editor.crop().left() - 0.1) < 1e-9 && qAbs(editor.crop().right() - 0.6) < 1e-9);
    // The crop is 0.5 wide and 0.5 high: 0.5 × 1000 by 0.5 × 800 pixels.
    QCOMPARE(editor.render().size(), QSize(500, 400));
    // Four turns bring the picture back but still count as an edit.
    PhotoEditor turned(nullptr, m_wide, false);
    QTRY_VERIFY(turned.decoded());
    for (int i = 0; i < 4; ++i) {
        turned.turn();
        // A turn asked for while the last one is still running is dropped, so each has to end
        // before the next starts.
        QTRY_VERIFY(!turned.busy());
    }
    QCOMPARE(turned.image().size(), QSize(1000, 800));
    turned.save();
    QTRY_VERIFY(turned.written());
    QCOMPARE(QImage(turned.written()->file).size(), QSize(1000, 800));
    // The saved file lies in a private folder outside m_files, so the test has to remove it
    // itself.
    PrivateTempFile::remove(turned.written()->folder);
    // A file that is no picture.
    PhotoEditor broken(nullptr, m_pdf, false);
    QTRY_VERIFY(broken.failed());
    // The editor is not on the screen, so isVisible() would be false in any case; isVisibleTo()
    // asks whether the label would show if the editor did.
    QVERIFY(broken.findChild<QLabel *>(u"editor-failed"_s)->isVisibleTo(&broken));
    QVERIFY(!broken.findChild<QToolButton *>(u"editor-done"_s)->isEnabled());
}

void TestAttachScreens::editorWorksOffTheInterfaceThread()
{
    PhotoEditor editor(nullptr, m_wide, true);
    // The enabled state of flip, rotate, draw and done in that order, so one comparison tells
    // whether the editor is open for work or waiting.
    const auto controls = [&] {
        QList<bool> enabled;
        for (const char *key : {"editor-flip", "editor-rotate", "editor-draw", "editor-done"})
            enabled.append(editor.findChild<QToolButton *>(key)->isEnabled());
        return enabled;
    };
    auto *decoding = editor.findChild<ProgressIndicator *>(u"editor-decoding"_s);
    auto *done = editor.findChild<QToolButton *>(u"editor-done"_s);
    auto *doneSpinner = done->findChild<ProgressIndicator *>();
    // The picture decodes on the worker: a white spinner meanwhile, and
    // only Cancel can be pressed.
    QVERIFY(!editor.decoded() && !editor.failed());
    QVERIFY(decoding && decoding->isVisibleTo(&editor));
    QCOMPARE(controls(), QList<bool>(4, false));
    QVERIFY(editor.findChild<QToolButton *>(u"editor-cancel"_s)->isEnabled());
    QTRY_VERIFY(editor.decoded());
    QVERIFY(!decoding->isVisibleTo(&editor));
    QCOMPARE(controls(), QList<bool>(4, true));
    QVERIFY(doneSpinner && !doneSpinner->isVisibleTo(&editor));

    // A turn is under way: everything waits and Done turns into a spinner
    // of 20 px; edits asked for meanwhile are not made.
    editor.beginStroke({0.25, 0.5});
    editor.turn();
    QVERIFY(editor.busy());
    QCOMPARE(controls(), QList<bool>(4, false));
    QVERIFY(done->text().isEmpty());
    QVERIFY(doneSpinner->isVisibleTo(&editor));
    QCOMPARE(doneSpinner->size(), QSize(20, 20));
    // Off while busy although there is a stroke to undo.
    QVERIFY(!editor.findChild<QToolButton *>(u"editor-undo"_s)->isEnabled());
    editor.undo();
    editor.dragCorner(0, {0.3, 0.3});
    editor.turn();
    QTRY_VERIFY(!editor.busy());
    // 800 × 1000 means one turn. Had the second turn() been carried out, the picture would be 1000
    // × 800 again; the stroke and the full crop show that undo() and dragCorner() were dropped
    // too.
    QCOMPARE(editor.image().size(), QSize(800, 1000));
    QCOMPARE(editor.strokes().size(), 1);
    QCOMPARE(editor.crop(), QRectF(0, 0, 1, 1));
    QCOMPARE(done->text(), u"Done"_s);
    QVERIFY(!doneSpinner->isVisibleTo(&editor));
    QCOMPARE(controls(), QList<bool>(4, true));

    // Saving is busy too, until the file is written.
    editor.save();
    QVERIFY(editor.busy());
    QVERIFY(doneSpinner->isVisibleTo(&editor));
    QTRY_VERIFY(editor.written());
    // The file on disk has the turned size, so the turn reached the saved picture and not just the
    // view.
    QCOMPARE(QImage(editor.written()->file).size(), QSize(800, 1000));
    PrivateTempFile::remove(editor.written()->folder);
}

void TestAttachScreens::editorKeepsStrokesThroughTurns()
{
    PhotoEditor editor(nullptr, m_wide, true);
    QTRY_VERIFY(editor.decoded());
    // The painted photo has no black in it, so a black pixel can only come from the stroke.
    editor.setColor(Qt::black);
    editor.beginStroke({0.25, 0.5});
    // The width is a share of the picture's width: 0.01 × 1000 = 10 pixels.
    QCOMPARE(editor.strokes().first().width, 0.01);
    editor.turn();
    QTRY_VERIFY(!editor.busy());
    QCOMPARE(editor.image().size(), QSize(800, 1000));
    // The turned picture is 800 wide, so the same 10 pixels are now 10 / 800 = 0.0125. Left at
    // 0.01, the line would shrink to 8 pixels.
    QVERIFY(qAbs(editor.strokes().first().width - 0.0125) < 1e-12);
    // A turn to the right takes (x, y) to (1 - y, x), so (0.25, 0.5) becomes (0.5, 0.25); a turn
    // to the left would give (0.5, 0.75).
    QCOMPARE(editor.strokes().first().points.first(), QPointF(0.5, 0.25));
    editor.mirror();
    QTRY_VERIFY(!editor.busy());
    // Mirroring takes x to 1 - x, and 0.5 stays where it is.
    QCOMPARE(editor.strokes().first().points.first(), QPointF(0.5, 0.25));
    // The dot lands where it was drawn, at 10 px, on the full picture.
    const QImage out = editor.render();
    // 0.5 × 800 = 400 and 0.25 × 1000 = 250. The dot reaches 5 pixels from there, so the pixel 12
    // further down must still be the photo.
    QCOMPARE(out.pixelColor(400, 250), QColor(Qt::black));
    QVERIFY(out.pixelColor(400, 262) != QColor(Qt::black));
    editor.beginStroke({0.1, 0.1});
    editor.undo();
    // Undo takes away the newest stroke only; the first one stays.
    QCOMPARE(editor.strokes().size(), 1);
}

// The title depends on what the files have in common: all pictures, all videos, a mix of the two,
// or plain files. Sending as documents turns media into files, which the fourth row checks with
// the same names as the third.
void TestAttachScreens::dialogTitles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("asDocument");
    QTest::addColumn<QString>("title");
    QTest::newRow("one png") << QStringList{"a.png"} << false << "Send an image";
    QTest::newRow("two pdfs") << QStringList{"a.pdf", "b.pdf"} << false << "Send 2 files";
    QTest::newRow("photo and video") << QStringList{"a.jpg", "b.mp4"} << false << "Send 2 photos and videos";
    QTest::newRow("as documents") << QStringList{"a.jpg", "b.mp4"} << true << "Send 2 files";
    QTest::newRow("two videos") << QStringList{"a.mp4", "b.mov"} << false << "Send 2 videos";
}

// Runs once for each row of dialogTitles_data.
void TestAttachScreens::dialogTitles()
{
    QFETCH(QStringList, names);
    QFETCH(bool, asDocument);
    QFETCH(QString, title);
    QStringList files;
    // Ten bytes are enough, as the kind of each file is meant to come from its name.
    for (const QString &name : names)
        files.append(writeFile(m_files.path(), name, 10));
    SendFilesDialog dialog(nullptr, files, asDocument, {});
    QCOMPARE(dialog.title(), title);
    // The tick box has a use only where there is media. Looking at the first name is enough, since
    // in each row above the files are all media or all not. The dialog is never shown, hence
    // isHidden() and not isVisible().
    QCOMPARE(dialog.findChild<QCheckBox *>(u"send-as-document"_s)->isHidden(),
             !(names.first().endsWith(u".jpg"_s) || names.first().endsWith(u".png"_s) ||
               names.first().endsWith(u".mp4"_s)));
}

void TestAttachScreens::dialogSpoilersAndRememberedChoice()
{
    {
        // The block lets go of the settings before the dialogs below open them, and starts the
        // case without a remembered choice.
        auto settings = Preferences::open();
        settings->remove(u"send_files.as_document"_s);
    }
    const QString photo = writeFile(m_files.path(), u"p.jpg"_s, 10);
    const QString pdf = writeFile(m_files.path(), u"d.pdf"_s, 10);
    // Spoilers belong to items: the same path twice keeps two choices.
    SendFilesDialog twice(nullptr, {photo, photo}, false, {});
    twice.toggleSpoiler(1);
    twice.send();
    // One entry for each item in order. A choice kept by path would have marked both or neither.
    QCOMPARE(twice.result()->spoilers, (QList<bool>{false, true}));
    QVERIFY(!twice.result()->asDocument);
    // Sending twice closes once.
    twice.send();
    // A spoilered photo sent as a document loses the spoiler; the choice is remembered.
    SendFilesDialog document(nullptr, {photo}, false, {});
    document.toggleSpoiler(0);
    document.setAsDocument(true);
    // Ticked before sending: send() is what stores the choice.
    document.findChild<QCheckBox *>(u"send-files-remember"_s)->setChecked(true);
    document.send();
    // The list still has an entry for the file, only switched off.
    QCOMPARE(document.result()->spoilers, QList<bool>{false});
    QVERIFY(document.result()->asDocument);
    // Asked for as media (false), yet it opens on documents because of the stored choice.
    SendFilesDialog next(nullptr, {photo}, false, {});
    QVERIFY(next.asDocument());
    QVERIFY(next.findChild<QCheckBox *>(u"send-files-remember"_s)->isChecked());
    // Opened on the document route, the stored choice is not applied.
    SendFilesDialog route(nullptr, {photo}, true, {});
    QVERIFY(!route.findChild<QCheckBox *>(u"send-files-remember"_s)->isChecked());
    // Documents only never touch it.
    SendFilesDialog docs(nullptr, {pdf}, false, {});
    docs.send();
    auto settings = Preferences::open();
    // Still true although the PDF was sent without the tick box set. The preference stays stored
    // after this case, and later ones have to reckon with it.
    QCOMPARE(Preferences::readBool(*settings, u"send_files.as_document"_s), std::optional(true));
    // Removing the only item closes with no result.
    SendFilesDialog single(nullptr, {pdf}, false, {});
    single.remove(0);
    QVERIFY(!single.result());
}

// Under a spoiler a video's box shows its picture blurred past recognition
// (colour bars become soft bands of their colours), not a dark box, and
// follows the picture.
void TestAttachScreens::spoileredVideoShowsItsPictureBlurred()
{
    // A folder of its own, because the clip gets the name "clip.mp4", which m_video already has in
    // m_files.
    QTemporaryDir folder;
    // Gives no path when the clip cannot be made on this machine; the case is then skipped and
    // does not fail.
    const std::optional<QString> clip = makeVideoClip(folder.path(), 2, u"smpte"_s);
    if (!clip)
        QSKIP("GStreamer cannot make the test clip here");
    // Named as a video the dialog knows (a WebM name is no media kind); the
    // player goes by what the file holds.
    const QString video = folder.filePath(u"clip.mp4"_s);
    QVERIFY(QFile::rename(*clip, video));
    // Shown as media, whatever choice an earlier dialog remembered.
    Preferences::open()->remove(u"send_files.as_document"_s);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        SendFilesDialog dialog(nullptr, {video}, false, {});
        dialog.resize(600, 700);
        dialog.show();
        dialog.toggleSpoiler(0);
        // The view from before the spoiler is gone.
        const QString boxName = u"send-files-video-clip.mp4"_s;
        // Toggling the spoiler builds the box anew under the same name, and the old one may last a
        // little longer. Waiting for exactly one keeps findChild from returning the box that is
        // about to go.
        QTRY_COMPARE(dialog.findChildren<QWidget *>(boxName).size(), 1);
        QWidget *box = dialog.findChild<QWidget *>(boxName);
        auto *player = box->findChild<VideoFilePreview *>();
        QVERIFY(player);
        QVERIFY(box->findChild<QWidget *>(u"send-files-spoiler-cover"_s));
        QTRY_VERIFY(player->isReady());
        // A click on the cover reaches the player beneath it: it plays, and
        // a second click pauses it on a picture.
        const QPoint middle = player->mapTo(&dialog, player->rect().center());
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, middle);
        QTRY_VERIFY(player->isPlaying());
        // Waits for a first picture before pausing; without one there would be nothing to blur.
        QTRY_VERIFY(!player->frame().isNull());
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, middle);
        QTRY_VERIFY(!player->isPlaying());
        QVERIFY(saveScreenShot(&dialog, u"send-files-video-spoiler"_s +
                                            (brightness == Brightness::Dark ? u"-dark"_s : u"-light"_s)));
        // Across the bars, above the pill and below the buttons, inside the
        // picture's middle: bright and smooth.
        const QImage drawn = box->grab().toImage();
        // The grabbed image counts device pixels and the widget its own units, so positions are
        // multiplied by the ratio: on a screen of ratio 2, 200 units are 400 columns.
        const qreal ratio = drawn.devicePixelRatio();
        const int y = int(box->height() * 0.3 * ratio);
        int lightness = 0;
        int steepest = 0;
        const int from = int((box->width() / 2 - 100) * ratio);
        const int to = int((box->width() / 2 + 100) * ratio);
        for (int x = from; x < to; ++x) {
            const QColor here = drawn.pixelColor(x, y);
            const QColor next = drawn.pixelColor(x + 1, y);
            // value() is the strongest of the three channels, from 0 to 255; the sum is divided by
            // the number of columns below.
            lightness += here.value();
            // The biggest step between two neighbouring pixels in any channel. An unblurred edge
            // between two bars would show here as one large jump.
            steepest = std::max({steepest, std::abs(here.red() - next.red()),
                                 std::abs(here.green() - next.green()), std::abs(here.blue() - next.blue())});
        }
        QVERIFY2(lightness / (to - from) > 80, "a dark box hides the picture");
        QVERIFY2(steepest < 24, "the bars' edges show sharp");
    }
    AppTheme::instance().apply(Brightness::Light);
}

namespace {

// A GIF of 1 × 1 pixel frames with the given delays in hundredths of a second.
QByteArray gifOf(const QList<int> &delays)
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("01000100800000000000ffffff");
    for (int delay : delays) {
        gif += QByteArray::fromHex("21f904");
        gif += char(0x04);
        // The delay takes two bytes, the low one first: 300 hundredths are written as 44 and then
        // 1, since 1 × 256 + 44 = 300.
        gif += char(delay & 0xff);
        gif += char(delay >> 8);
        gif += QByteArray::fromHex("0000");
        gif += QByteArray::fromHex("2c000000000100010000");
        gif += QByteArray::fromHex("0202440100");
    }
    gif += char(0x3b);
    return gif;
}

} // namespace

void TestAttachScreens::photoPickingBoundsAndGifs()
{
    QVERIFY(PhotoPicking::isGif(gifOf({10})));
    // The signature alone does not make a GIF; there has to be more behind it.
    QVERIFY(!PhotoPicking::isGif("GIF89a"));
    // 150 + 150 hundredths are 3.0 seconds. With value_or(-1) a missing answer fails the
    // comparison, where dereferencing an empty optional would be undefined.
    QCOMPARE(PhotoPicking::gifSeconds(gifOf({150, 150})).value_or(-1), 3.0);
    // One hundredth more, 3.01 seconds, has to be over the limit.
    QVERIFY(*PhotoPicking::gifSeconds(gifOf({150, 151})) > PhotoPicking::kMaxGifSeconds);
    QCOMPARE(PhotoPicking::gifSeconds("GIF89a broken"), std::nullopt);

    const QByteArray small = pngBytes({1024, 300});
    // The longer side is exactly 1024, so the very same bytes come back and nothing is encoded
    // again.
    QCOMPARE(PhotoPicking::boundedForCrop(small), small);
    // The longer side sets the scale: 2048 to 1024 halves the height to 500. Below, 1000 × 1024 /
    // 3000 is 341.3, which gives a width of 341.
    QCOMPARE(QImage::fromData(PhotoPicking::boundedForCrop(pngBytes({2048, 1000}))).size(), QSize(1024, 500));
    QCOMPARE(QImage::fromData(PhotoPicking::boundedForCrop(pngBytes({1000, 3000}))).size(), QSize(341, 1024));

    // Every pick writes into a private folder of its own; a cancelled crop writes nothing.
    const QString picture = QDir(m_files.path()).filePath(u"face.png"_s);
    QFile out(picture);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(pngBytes({2000, 2000}));
    // Closed before the path is handed out, so the whole picture is on disk when the crop screen
    // reads it.
    out.close();
    // Answers with the picture's path at once, so no file dialog opens. It holds for the whole
    // application and is taken out again after the last pick.
    FilePicking::setPicker(
        [picture](FilePicking::Request) -> QCoro::Task<QStringList> { co_return {picture}; });
    // The crop screen opens on the picture, at most 1024 pixels on its side,
    // and cuts a square; cancelling it writes nothing.
    QWidget caller;
    // Picks the photo, waits for the crop screen and presses Cancel or Done. A timeout comes back
    // as a short text in place of a path, which then fails the checks on the results.
    const auto cropWith = [&](bool cancel) -> std::optional<QString> {
        std::optional<std::optional<QString>> result;
        // Takes its values as parameters and captures nothing: a coroutine keeps its parameters in
        // its own frame, while captures live in the lambda object and could be gone when it
        // resumes.
        auto picking = [](QWidget *caller, std::optional<std::optional<QString>> &result) -> QCoro::Task<> {
            result = co_await PhotoPicking::pickAndCropPhoto(caller);
        };
        runDetached(picking(&caller, result), u"test"_s, u"pick"_s);
        PhotoCropScreen *crop = nullptr;
        const auto cropShown = [&] {
            // The crop screen opens as a window of its own, so it is looked for among the
            // top-level widgets.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *screen = qobject_cast<PhotoCropScreen *>(widget); screen && screen->isVisible())
                    crop = screen;
            // Visible is not enough; the picture has to be loaded before Done can cut it.
            return crop && crop->isReady();
        };
        if (!QTest::qWaitFor(cropShown, kTestConditionLimitMs))
            return u"no crop screen"_s;
        cancel ? crop->cancel() : crop->done();
        if (!QTest::qWaitFor([&] { return result.has_value(); }, kTestConditionLimitMs))
            return u"no answer"_s;
        return *result;
    };
    const std::optional<QString> first = cropWith(false);
    const std::optional<QString> second = cropWith(false);
    QCOMPARE(cropWith(true), std::nullopt);
    FilePicking::setPicker({});
    QVERIFY(first && second);
    QCOMPARE(QFileInfo(*first).fileName(), u"photo.png"_s);
    const QImage square(*first);
    QVERIFY(!square.isNull());
    QCOMPARE(square.width(), square.height());
    // 90 % of the picture scaled down to 1024 pixels.
    QVERIFY2(square.width() > 900 && square.width() <= 1024, qPrintable(QString::number(square.width())));
    // Two picks of the same photo give two folders, so removing one cannot take the other's file
    // along.
    QVERIFY(QFileInfo(*first).absolutePath() != QFileInfo(*second).absolutePath());
    QVERIFY(QFileInfo(*first).absolutePath().startsWith(SecurePrivateFolder::defaultRoot() + u"/avatar-"_s));
    PrivateTempFile::remove(QFileInfo(*first).absolutePath());
    PrivateTempFile::remove(QFileInfo(*second).absolutePath());
}

void TestAttachScreens::sharePreviewPagesAndCaption()
{
    QWidget window;
    window.resize(700, 700);
    // The three files are one that can be edited and two that cannot, so turning the pages also
    // shows the edit button come and go.
    SharePreview three(&window, {m_photo, m_video, m_pdf}, u"From the trip"_s);
    QCOMPARE(three.title(), u"1 of 3"_s);
    QVERIFY(!three.findChild<QToolButton *>(u"preview-edit"_s)->isHidden());
    QCOMPARE(three.findChild<QLabel *>(u"preview-count"_s)->text(), u"3"_s);
    // Pages turn by the buttons and by the wheel, not only the arrow keys.
    auto *previous = three.findChild<QToolButton *>(u"preview-previous"_s);
    auto *next = three.findChild<QToolButton *>(u"preview-next"_s);
    QVERIFY(previous && next && !previous->isEnabled() && next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(three.title(), u"2 of 3"_s);
    QVERIFY(three.findChild<QToolButton *>(u"preview-edit"_s)->isHidden());
    // The fourth argument is the wheel's angle: one notch down turns to the next page. The event
    // further below tilts sideways by the same amount and turns back.
    QWheelEvent down({10, 10}, three.mapToGlobal(QPoint(10, 10)), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&three, &down);
    // Pages count from 0 and the title from 1, so page 2 is the last of three and Next goes off.
    QCOMPARE(three.page(), 2);
    QVERIFY(!next->isEnabled());
    QWheelEvent back({10, 10}, three.mapToGlobal(QPoint(10, 10)), {}, {120, 0}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&three, &back);
    QCOMPARE(three.page(), 1);
    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(three.page(), 0);

    // The caption grows from one line to four, and scrolls beyond.
    three.resize(700, 700);
    three.show();
    auto *caption = three.findChild<QPlainTextEdit *>(u"preview-caption"_s);
    caption->setPlainText(u"one"_s);
    const int oneLine = caption->height();
    caption->setPlainText(u"one\ntwo\nthree"_s);
    const int threeLines = caption->height();
    caption->setPlainText(u"1\n2\n3\n4"_s);
    const int fourLines = caption->height();
    caption->setPlainText(u"1\n2\n3\n4\n5\n6\n7"_s);
    QVERIFY2(oneLine < threeLines && threeLines < fourLines,
             qPrintable(u"%1 %2 %3"_s.arg(oneLine).arg(threeLines).arg(fourLines)));
    // Seven lines are no taller than four; the rest is reached by scrolling.
    QCOMPARE(caption->height(), fourLines);
    // Less than two lines plus 20 pixels of margin, so the field really starts at one line and not
    // already taller.
    QVERIFY(oneLine < caption->fontMetrics().lineSpacing() * 2 + 20);
    // A caption over the limit stays on the page; at the limit it goes.
    caption->setPlainText(QString(4097, u'x'));
    three.send();
    QCOMPARE(three.result(), int(QDialog::Rejected));
    caption->setPlainText(QString(4096, u'x'));
    three.send();
    QCOMPARE(three.result(), int(QDialog::Accepted));

    SharePreview one(&window, {m_pdf}, std::nullopt);
    // A single file needs no "1 of 1" and no count.
    QVERIFY(one.title().isEmpty());
    QVERIFY(one.findChild<QLabel *>(u"preview-count"_s)->isHidden());
}

// Each caption or question grows one line at a time with its text up to its
// own number of lines, and then scrolls instead of growing.
void TestAttachScreens::fieldsGrowToTheirLines()
{
    const QString pdf = m_pdf;
    QWidget window;
    NewPollScreen poll(nullptr, u"c1"_s, std::nullopt);
    FilePickerSheet picker(&window, QString(), {}, {});
    SendFilesDialog dialog(nullptr, {pdf}, false, {});
    // What is tested in each field: a name for the failure message, the widget that takes the
    // text, and the number of lines it may grow to.
    struct Field {
        const char *name;
        QWidget *input;
        int lines;
    };
    const QList<Field> fields{
        {"poll question",
         poll.findChild<QWidget *>(u"poll-question"_s)->findChild<QWidget *>(u"section-field-input"_s), 3},
        {"file picker caption",
         picker.findChild<QWidget *>(u"file-picker-caption"_s)
             ->findChild<QWidget *>(u"section-field-input"_s),
         4},
        {"send-files caption", dialog.findChild<QWidget *>(u"send-files-caption"_s), 4},
    };
    for (const Field &field : fields) {
        QVERIFY2(field.input, field.name);
        // Fills the field with that many lines and returns the height it asks for. The height
        // comes from the minimum and not from height(), because these screens are never shown and
        // so are not laid out as on a screen.
        const auto heightFor = [&field](int lines) {
            QStringList text;
            for (int i = 0; i < lines; ++i)
                text.append(u"line %1"_s.arg(i + 1));
            // The inputs are of different classes without a common setter for text, so each
            // possible one is tried.
            if (auto *plain = qobject_cast<QPlainTextEdit *>(field.input))
                plain->setPlainText(text.join(u'\n'));
            else if (auto *rich = qobject_cast<QTextEdit *>(field.input))
                rich->setPlainText(text.join(u'\n'));
            else if (auto *line = qobject_cast<QLineEdit *>(field.input))
                line->setText(text.join(u'\n'));
            // Lets updates that wait in the event queue run before the height is read.
            QCoreApplication::processEvents();
            return field.input->minimumHeight() > 0 ? field.input->minimumHeight()
                                                    : field.input->minimumSizeHint().height();
        };
        // Three checks for each field: it grows from the first line to the second, still grows at
        // its last allowed line, and two lines more change nothing. For a limit of 4 that compares
        // 3 with 4 and 6 with 4.
        QVERIFY2(heightFor(1) < heightFor(2), field.name);
        QVERIFY2(heightFor(field.lines - 1) < heightFor(field.lines), field.name);
        QVERIFY2(heightFor(field.lines + 2) == heightFor(field.lines), field.name);
    }
}

void TestAttachScreens::fileRowsTickAtTheirEndAndSendCounts()
{
    QWidget window;
    window.resize(600, 700);
    window.show();
    QList<Download> downloads;
    for (const QString &name : {u"first.pdf"_s, u"second.pdf"_s}) {
        Download download;
        download.mediaId = name;
        download.fileName = name;
        // The prefix marks the files of this case in the shared folder; the rows show the plain
        // names.
        download.path = writeFile(m_files.path(), u"tick-"_s + name, 100);
        download.downloadedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        downloads.append(download);
    }
    FilePickerSheet picker(&window, QString(), downloads, {});
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QListWidget *list = picker.recentList();
    QTRY_COMPARE(list->count(), 2);
    const QRect row = list->visualItemRect(list->item(0));
    // The last 48 pixels of the row, and below that its first 28. Each strip is grabbed before and
    // after the tick to see which of them changes.
    const QRect trailing = row.adjusted(row.width() - 48, 0, 0, 0);
    const QRect leading = row.adjusted(0, 0, -(row.width() - 28), 0);
    const auto region = [list](const QRect &area) { return list->viewport()->grab(area).toImage(); };
    const QImage trailingBefore = region(trailing);
    const QImage leadingBefore = region(leading);

    // The tick box stands at the row's end: ticking changes what is drawn
    // there and leaves the row's start (the picture) alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, FileRowDelegate::checkRect(row, list).center());
    QCOMPARE(picker.ticked(), QStringList{downloads.at(0).path});
    // Waits, since the change may take a moment to be drawn; by then the row's start can be
    // compared as well.
    QTRY_VERIFY(region(trailing) != trailingBefore);
    QCOMPARE(region(leading), leadingBefore);
    QVERIFY(FileRowDelegate::checkRect(row, list).left() > row.center().x());

    // The filled Send button carries the count in a badge on its corner.
    auto *send = picker.findChild<QPushButton *>(u"file-picker-send"_s);
    auto *badge = picker.findChild<QLabel *>(u"file-picker-send-badge"_s);
    QVERIFY(send && badge);
    QCOMPARE(badge->text(), u"1"_s);
    // A click on the row's text ticks it too, and counts.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    // The paths come in the order of the rows, which is also the order of ticking here.
    QCOMPARE(picker.ticked(), (QStringList{downloads.at(0).path, downloads.at(1).path}));
    QCOMPARE(badge->text(), u"2"_s);
    // By keyboard: Space and Enter toggle the current row.
    list->setFocus();
    list->setCurrentRow(1);
    // Row 1 is already ticked, so Space takes the tick away and Enter below puts it back. Making
    // the row current with setCurrentRow does not tick it.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(picker.ticked(), QStringList{downloads.at(0).path});
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(picker.ticked(), (QStringList{downloads.at(0).path, downloads.at(1).path}));
    QVERIFY(send->text().isEmpty());
    // The badge's geometry is in the button's coordinates: it has to lie fully inside, with its
    // centre in the upper right quarter.
    QVERIFY(send->rect().contains(badge->geometry()));
    QVERIFY(badge->geometry().center().x() > send->width() / 2 &&
            badge->geometry().center().y() < send->height() / 2);
    picker.close();
}

void TestAttachScreens::editHintSitsCloseUnderThePictures()
{
    SendFilesDialog dialog(nullptr, {writePhoto(m_files.path(), u"hint.png"_s, {800, 600})}, false, {});
    // Whatever choice an earlier case left remembered, the picture shows as one.
    dialog.setAsDocument(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *hint = dialog.findChild<QLabel *>(u"send-files-edit-hint"_s);
    auto *preview = dialog.findChild<QWidget *>(u"send-files-preview-hint.png"_s);
    QVERIFY(hint);
    QVERIFY(preview);
    QTRY_VERIFY(hint->isVisible());
    // Brought into the coordinates of the hint's parent, because the two widgets need not share a
    // parent. The point at the full height is the first row below the picture, so the difference
    // is the real gap.
    const int previewBottom = preview->mapTo(hint->parentWidget(), QPoint(0, preview->height())).y();
    QCOMPARE(hint->geometry().top() - previewBottom, 4);
    dialog.close();
}

void TestAttachScreens::heldKeysPasteAndSendOnce()
{
    SendFilesDialog dialog(nullptr, {writeFile(m_files.path(), u"held.pdf"_s, 10)}, false, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *field = dialog.findChild<QTextEdit *>(u"send-files-caption"_s);
    QVERIFY(field);
    field->setFocus();
    // The clipboard takes ownership with setMimeData, so it is not deleted here.
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(writeFile(m_files.path(), u"pasted.pdf"_s, 10))});
    QGuiApplication::clipboard()->setMimeData(data);
    // Sends a key press marked as an auto-repeat, which is the last argument. QTest::keyClick
    // sends fresh presses only, so the two together imitate a key that is held down.
    const auto repeat = [field](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent held(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(field, &held);
    };

    // A held Ctrl+V adds the files once; its repeats are a plain text
    // field's paste (the clipboard's text form of the file's address).
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // The file it opened with and the pasted one.
    QCOMPARE(dialog.items().size(), 2);
    repeat(Qt::Key_V, Qt::ControlModifier);
    repeat(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(dialog.items().size(), 2);
    // Two repeats paste the text twice, one after the other; the first press added a file and no
    // text.
    const QString pasted = QGuiApplication::clipboard()->text().repeated(2);
    QCOMPARE(dialog.caption()->text(), pasted);

    // A repeated Enter is a line break, not a send; the first key-down sends.
    repeat(Qt::Key_Return, Qt::NoModifier);
    QVERIFY(!dialog.result());
    QCOMPARE(dialog.caption()->text(), pasted + u"\n"_s);
    QTest::keyClick(field, Qt::Key_Return);
    // A fresh press of the same key sends, and both files go with it.
    QVERIFY(dialog.result());
    QCOMPARE(dialog.result()->files.size(), 2);
}

QTEST_MAIN(TestAttachScreens)
#include "tst_attach_screens.moc"

void TestAttachScreens::actionScreens()
{
    // Declared before the tiles that are served through it, so it also outlives them.
    FakeServer server;
    server.listen();
    FakeTiles tiles(server);
    // Points the map at the local server, so the shots need no network and show the same tiles on
    // each run.
    MapTiles::setOrigin(tiles.origin());
    // Puts the tile origin and the light theme back however the case ends: a failing QVERIFY
    // returns from the middle of the loops.
    const auto restore = qScopeGuard([] {
        MapTiles::setOrigin({});
        AppTheme::instance().apply(Brightness::Light);
    });
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QString theme = brightness == Brightness::Light ? u"-light"_s : u"-dark"_s;
        for (const int width : {900, 420}) {
            const QString size = width > 600 ? u"-wide"_s : u"-narrow"_s;
            QWidget window;
            window.resize(width, 760);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Gives a page its size, shows it and shoots it. Pages are at most 480 wide, so the
            // 900 pass draws them at 480 and the 420 pass at 420.
            auto shoot = [&](QWidget *page, const QString &name,
                             ScreenMotion motion = ScreenMotion::Settles) {
                page->resize(std::min(width, 480), 720);
                page->show();
                return saveScreenShot(page, name + theme + size, motion);
            };

            auto ready = std::make_shared<ShotLocation>();
            LocationPickerScreen picker(ready);
            picker.resize(std::min(width, 480), 720);
            picker.show();
            QTRY_COMPARE(picker.status(), LocationPickerScreen::Status::Ready);
            // The position being ready does not mean the map is drawn; tiles arrive one by one,
            // and at least four have to be there before the shot.
            QTRY_VERIFY_WITH_TIMEOUT(picker.map()->tilesDrawn() >= 4, kTestConditionLimitMs);
            QVERIFY(shoot(&picker, u"location-picker"_s));
            const struct {
                QString name;
                // Turns a working position service into the one this state needs; each entry
                // changes a single field.
                std::function<void(ShotLocation &)> set;
                ScreenMotion motion = ScreenMotion::Settles;
            } states[] = {
                // Its spinner turns while the position is found.
                {u"location-picker-finding"_s, [](ShotLocation &l) { l.hold = true; },
                 ScreenMotion::KeepsMoving},
                {u"location-picker-off"_s, [](ShotLocation &l) { l.on = false; }},
                {u"location-picker-denied"_s,
                 [](ShotLocation &l) { l.state = DeviceLocation::Permission::DeniedForever; }},
                {u"location-picker-error"_s, [](ShotLocation &l) { l.fail = true; }},
            };
            for (const auto &state : states) {
                // A new service for each state, so a change made for one shot does not carry over
                // to the next. It is set before the page is built, so the page never sees the
                // working defaults.
                auto source = std::make_shared<ShotLocation>();
                state.set(*source);
                LocationPickerScreen page(source);
                // Runs the event loop for a moment, so the page can ask the service and settle
                // into its state.
                QTest::qWait(20);
                QVERIFY(shoot(&page, state.name, state.motion));
            }

            NewPollScreen poll(nullptr, u"c1"_s, std::nullopt);
            QVERIFY(shoot(&poll, u"poll-new"_s));
            poll.question()->setText(u"Where do we go for the team lunch on Friday? 🍜"_s);
            poll.option(0)->input()->setText(u"Pho Saigon — the one by the river"_s);
            poll.option(1)->input()->setText(u"Pizza 🍕"_s);
            // A new poll starts with two options, filled above; the third has to be added before
            // option(2) can be used.
            poll.addOption();
            poll.option(2)->input()->setText(u"Soup bar"_s);
            poll.setMultiple(true);
            QVERIFY(shoot(&poll, u"poll-filled"_s));

            // Three rows that stress the layout: accents with an emoji, a name too long for a
            // narrow row, and a contact without a number.
            ContactPicker contacts(&window, {contactOf(u"u1"_s, u"Amélie Dubois 🌸"_s, u"+33612345678"_s),
                                             contactOf(u"u2"_s, u"Bartholomew Richardson-Featherstonehaugh"_s,
                                                       u"+441632960961"_s),
                                             contactOf(u"u3"_s, u"Zoë Quinn"_s, std::nullopt)});
            contacts.show();
            QVERIFY(saveScreenShot(&contacts, u"contact-picker"_s + theme + size));
            contacts.close();
        }
    }
}
