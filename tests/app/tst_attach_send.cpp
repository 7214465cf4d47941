// Sending files from a conversation against the fake server: the attach
// sheet, the file picker and the send-files dialog driven as a person does,
// drops and pastes, the photo editor's pixels on the wire, the chat's rights
// checked before any upload, private temporary files and the recent files.
#include "FakeMedia.h"
#include "FakeTiles.h"
#include "ScreenShot.h"
#include "StoreEventHarness.h"

#include "core/Async.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecurePrivateFolder.h"
#include "core/storage/SecureStore.h"
#include "features/attach/AttachFiles.h"
#include "features/attach/AttachSender.h"
#include "features/attach/AttachSheet.h"
#include "features/attach/ContactPicker.h"
#include "features/attach/FilePickerSheet.h"
#include "features/attach/FilePicking.h"
#include "features/attach/LocationPickerScreen.h"
#include "features/attach/NewPollScreen.h"
#include "features/attach/PastedFiles.h"
#include "features/attach/PhotoEditor.h"
#include "features/attach/SendFilesDialog.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "services/location/LiveLocationSharer.h"
#include "services/media/MapTiles.h"
#include "services/media/PrivateTempFile.h"
#include "services/media/RecentFiles.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtGui/QClipboard>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <sys/stat.h>

using namespace StoreJson;
using namespace Qt::StringLiterals;

namespace {

// "/messages": keeps every posted body and answers with a stored message.
struct PostedMessages {
    // Every posted body in the order it arrived, so at(0) is the first message sent. Tests wait on
    // its size to know that a batch has gone out.
    QList<QJsonObject> bodies;
    // Raised before each answer: the first post gets id "s11" and sequence 11, the second "s12"
    // and 12, so no two answers share an id.
    qint64 sequence = 10;

    explicit PostedMessages(StoreEventHarness &h)
    {
        // The handler keeps `this`, so the object must stay at its address while requests can
        // still arrive. Conversation therefore holds it through a pointer.
        h.server().route("POST", "/api/v1/chats/{id}/messages", [this](const FakeRequest &r) {
            const QJsonObject body = r.jsonObject();
            bodies.append(body);
            ++sequence;
            // The posted client_message_id is echoed, so the stored message carries the same id as
            // the one the client sent.
            return FakeResponse::data(message(
                "s" + QString::number(sequence), r.param("id"), "u1", sequence,
                {{"body", body.value("body")}, {"client_message_id", body.value("client_message_id")}}));
        });
    }
};

// A conversation's composer on screen, as the thread screen holds it.
struct Conversation {
    // Members are destroyed from the last one up: the composer goes first, then the fake routes,
    // and the harness with the store and server last. Moving `h` below the composer would leave
    // the composer pointing at a destroyed store and api.
    StoreEventHarness h;
    std::unique_ptr<FakeMedia> media;
    std::unique_ptr<PostedMessages> posted;
    std::unique_ptr<ConversationComposer> composer;

    // Must succeed before any other member is used: until then `composer` is null, and attach()
    // would dereference it. The fake routes are set up before the composer exists, so its first
    // request already finds them. Returns false when the harness does not start or the window is
    // not exposed in time, which is why callers wrap it in QVERIFY.
    bool open(const QJsonObject &chatJson)
    {
        if (!h.start({chatJson}))
            return false;
        const QString id = chatJson.value("id").toString();
        h.loadWindow(id, {});
        media = std::make_unique<FakeMedia>(h.server());
        posted = std::make_unique<PostedMessages>(h);
        composer =
            std::make_unique<ConversationComposer>(h.store.get(), h.fx.api.get(), nullptr, id, std::nullopt);
        // The lookup is dereferenced unchecked. It relies on start() having put this very chat
        // into the store; the rights and slow mode a test writes into the JSON reach the composer
        // this way.
        composer->setChat(*h.store->chatById(id));
        composer->resize(900, 700);
        composer->show();
        return QTest::qWaitForWindowExposed(composer.get());
    }
    // A pointer the composer keeps: valid only after open() and as long as the conversation lives.
    AttachSender *attach() const { return composer->attach(); }
};

// The visible dialog of a type over the window, once it shows.
template <typename T> T *shown(QWidget *window)
{
    // Polls until a visible child of the type turns up and gives null after the time limit, so the
    // caller must check the pointer. The loop does not stop at the first match: with two visible
    // dialogs of one type the last in child order wins. A test that opens the same dialog twice
    // must therefore make sure it has the new one.
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (T *candidate : window->findChildren<T *>())
                if (candidate->isVisible())
                    found = candidate;
            return found != nullptr;
        },
        kTestConditionLimitMs);
    return found;
}

// Paints the left and right halves in two colours, so a later turn or crop can be told from the
// pixels. The right half takes the remainder of the width: 200 gives 100 and 100, 25 would give 12
// and 13. The file format follows the suffix of the name, so "third.jpg" really is a JPEG.
QString writeImage(const QString &folder, const QString &name, QSize size, const QList<QColor> &halves)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), halves.value(0));
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                     halves.value(1));
    // Painting has to end before the image is saved and before it goes out of scope with a painter
    // still active on it.
    painter.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path);
    return path;
}

// Opening for writing truncates, so a name used by an earlier test or data row in the shared
// folder starts afresh. The bytes are on disk once the function returns, because the local QFile
// closes itself there.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Compares channel by channel with a difference below 40, which leaves room for lossy encoding. A
// red that came back as (230, 20, 15) differs from pure red by 25, 20 and 15 and passes; blue
// differs by 255 and fails.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// The format is detected from the content. Bytes that do not decode give a null image, whose size
// then fails the comparison in the test.
QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes);
}

// Picks in place of the system dialog.
struct PickerAnswers {
    // Each request the app made, kept so that a test can check both how often the picker was asked
    // and what for.
    QList<FilePicking::Request> asked;
    // The picker is shared by the whole process, so only one of these may live at a time: a second
    // would replace the first, and whichever ended first would clear the picker for both. The
    // answer is copied into the handler and given again on every request.
    explicit PickerAnswers(QStringList answer)
    {
        FilePicking::setPicker([this, answer](FilePicking::Request request) -> QCoro::Task<QStringList> {
            asked.append(request);
            co_return answer;
        });
    }
    // Without this the process would keep a handler pointing at a destroyed object.
    ~PickerAnswers() { FilePicking::setPicker({}); }
};

// The device's position as a test sets it.
struct TestLocation : DeviceLocation {
    bool on = true;
    QList<Permission> answers; // permission(), then each request
    // The third number comes back as the accuracy of a posted location: 12.5 on the wire and "13
    // m" on screen.
    LocationFix fix{52.52, 13.405, 12.5, std::nullopt};
    bool fail = false;
    int requests = 0;

    bool servicesOn() override { return on; }
    Permission permission() override { return answers.value(0, Permission::Granted); }
    QCoro::Task<Permission> requestPermission() override
    {
        // Counted before it is used as an index, since entry 0 belongs to permission(). With
        // {Denied, DeniedForever} the state found is Denied and the first request answers
        // DeniedForever. Past the end of the list the answer is Granted, so an empty list means
        // access was there from the start.
        ++requests;
        co_return answers.value(requests, Permission::Granted);
    }
    QCoro::Task<LocationFix> current() override
    {
        // Thrown inside a coroutine, so the error is kept in the task and comes out where the
        // caller awaits it, like a real failed reading.
        if (fail)
            throw std::runtime_error("no fix");
        co_return fix;
    }
};

// Posts to "/{what}" of a chat: keeps the bodies, answers a stored message.
struct PostedItems {
    // Refused posts are kept too, because the body is appended before the status is looked at. The
    // size thus counts attempts, not successes.
    QList<QJsonObject> bodies;
    // Read when a request arrives, so a test can switch between refusing and accepting from one
    // post to the next.
    int status = 200;
    explicit PostedItems(StoreEventHarness &h, const QString &what, const QString &type,
                         QJsonObject extra = {})
    {
        h.server().route("POST", "/api/v1/chats/{id}/" + what, [this, type, extra](const FakeRequest &r) {
            bodies.append(r.jsonObject());
            if (status != 200)
                return FakeResponse::error(status, "invalid_question", "The question is not allowed.");
            // The type is written last and so wins over one given in `extra`.
            QJsonObject more = extra;
            more.insert("type", type);
            // The number in the id is the count including this request: the first post becomes
            // "posted1" with sequence 41. An attempt that was refused uses up its number, so one
            // refusal followed by a success gives "posted2".
            return FakeResponse::data(message("posted" + QString::number(bodies.size()), r.param("id"), "u1",
                                              40 + bodies.size(), more));
        });
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and those with a "_data" partner
// once per row. Each test builds its own conversation or widget; what they share is the file
// folder and process-wide state such as the theme, the clipboard and the file picker, which a test
// that changes it has to put back.
class TestAttachSend : public QObject {
    Q_OBJECT
private slots:
    void init();
    void albumIdsFollowTheRule_data();
    void albumIdsFollowTheRule();
    void editedPhotosGoAsCaptionedAlbum();
    void droppedFilesGoAsDocuments();
    void pastedContentIsSent_data();
    void pastedContentIsSent();
    void chatWithoutFileRightsRefusesEachFile();
    void refusedGifLeavesTheCaptionToTheNextFile();
    void gifFileDoesNotWaitForSlowMode();
    void errorLineHoldsTheLatestRefusal_data();
    void errorLineHoldsTheLatestRefusal();
    void pickerCaptionGoesWithTheFiles();
    void recentFilesSurviveRestartSealed();
    void namesFromOutsideStaySafe();
    void attachSheetKeepsPhotosAndVideosOnly();
    void scheduledFilesGoOnePerMessage_data();
    void scheduledFilesGoOnePerMessage();
    void contactIsSharedFromTheContacts();
    void locationPickerStates_data();
    void locationPickerStates();
    void locationIsPickedAndPosted();
    void pollIsComposedAndPosted();
    void editorKeepsColourAndWidthUsableWhileBusy();
    void editorCornersMoveByKeyboard();

private:
    // One folder for all tests and rows, removed with the test object. Names are reused between
    // tests, so each test writes the files it needs itself and does not count on what an earlier
    // one left.
    QTemporaryDir m_files;
};

// Called by Qt Test before every test function and every data row, so that content put on the
// clipboard by one paste row cannot reach the next.
void TestAttachSend::init()
{
    QGuiApplication::clipboard()->clear();
}

void TestAttachSend::albumIdsFollowTheRule_data()
{
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QList<int>>("groups"); // group number per position, -1 none
    QTest::newRow("three") << QList<bool>{true, true, true} << QList<int>{0, 0, 0};
    // A run of a single photo is no album: the file in the middle leaves one on each side, and
    // neither gets an id.
    QTest::newRow("broken by a file") << QList<bool>{true, false, true} << QList<int>{-1, -1, -1};
    // An album holds at most ten. The eleventh would be alone in the next one and so gets no id,
    // unlike the last five of the twenty-five below, which form a third album.
    QTest::newRow("eleven") << QList<bool>(11, true) << (QList<int>(10, 0) << -1);
    QTest::newRow("twenty-five") << QList<bool>(25, true)
                                 << (QList<int>(10, 0) + QList<int>(10, 1) + QList<int>(5, 2));
    // Two runs parted by a file must not share an id, even though each is far below the limit of
    // ten.
    QTest::newRow("two pairs") << QList<bool>{false, true, true, false, true, true}
                               << QList<int>{-1, 0, 0, -1, 1, 1};
    QTest::newRow("empty") << QList<bool>{} << QList<int>{};
}

// The ids themselves are not predictable, so only their pattern is checked. For "two pairs",
// position 1 sets the id of group 0 and position 2 must repeat it; position 4 opens group 1, whose
// id must differ from the first, and position 5 must repeat that one.
void TestAttachSend::albumIdsFollowTheRule()
{
    QFETCH(QList<bool>, flags);
    QFETCH(QList<int>, groups);
    const QList<std::optional<QString>> ids = AttachFiles::albumIds(flags);
    QCOMPARE(ids.size(), groups.size());
    QHash<int, QString> idOfGroup;
    QSet<QString> distinct;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QCOMPARE(ids[i].has_value(), groups[i] >= 0);
        if (!ids[i])
            continue;
        if (!idOfGroup.contains(groups[i])) {
            // A new group must bring an id not seen before; otherwise two albums with the same id
            // would pass as long as each was consistent in itself.
            QVERIFY(!distinct.contains(*ids[i]));
            idOfGroup.insert(groups[i], *ids[i]);
            distinct.insert(*ids[i]);
        }
        QCOMPARE(*ids[i], idOfGroup.value(groups[i]));
    }
}

void TestAttachSend::editedPhotosGoAsCaptionedAlbum()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    // Red left and blue right: the two colours later prove which way the picture was turned and
    // that the crop came after the turn.
    const QString first = writeImage(m_files.path(), "first.png", {200, 100}, {Qt::red, Qt::blue});
    const QString second = writeImage(m_files.path(), "second.png", {60, 60}, {Qt::green, Qt::green});
    const QString third = writeImage(m_files.path(), "third.jpg", {60, 40}, {Qt::yellow, Qt::yellow});
    PickerAnswers picker({first, second, third});
    // A formatted draft becomes the caption as plain text: the field offers
    // no formatting, so none goes with the files.
    c.composer->controller()->setWithEntities(u"Look here"_s, {TextEntity{u"bold"_s, 0, 4}});

    QTest::mouseClick(c.composer->findChild<QToolButton *>("composer-attach"), Qt::LeftButton);
    auto *sheet = shown<AttachSheet>(c.composer.get());
    QVERIFY(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>("attach-choose-files"), Qt::LeftButton);
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    // One click leads to one request for the system dialog, and it asks for gallery content rather
    // than for files of any kind.
    QCOMPARE(picker.asked.size(), 1);
    QVERIFY(picker.asked.first().gallery);
    QCOMPARE(dialog->title(), u"Send 3 images"_s);
    QCOMPARE(dialog->caption()->text(), u"Look here"_s);
    QVERIFY(dialog->caption()->entities().isEmpty());

    // The first photo: turned a quarter, then its right half cropped away.
    QTest::mouseClick(dialog->findChild<QWidget *>("send-files-preview-first.png")->findChild<QLabel *>(),
                      Qt::LeftButton);
    auto *editor = shown<PhotoEditor>(c.composer.get());
    QVERIFY(editor);
    // A click on a preview opens the editor for cropping; drawing is a mode of its own.
    QVERIFY(!editor->drawing());
    // The picture is read asynchronously, so the editor is shown before it has anything to turn.
    QTRY_VERIFY(editor->decoded());
    QTest::mouseClick(editor->findChild<QToolButton *>("editor-rotate"), Qt::LeftButton);
    // A quarter turn swaps the sides, 200 × 100 to 100 × 200. The red left half ends on top, so
    // the turn is clockwise.
    QTRY_COMPARE(editor->image().size(), QSize(100, 200));
    // The turned image being there is not enough: the crop is only changed once the editor reports
    // that it is idle again.
    QTRY_VERIFY(!editor->busy());
    // The offset is a share of the picture, not pixels. Moving this right-hand corner left by 0.5
    // halves the width from 100 to 50 and leaves the height at 200.
    editor->dragCorner(1, {-0.5, 0});
    QTest::mouseClick(editor->findChild<QToolButton *>("editor-done"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The item keeps its shown name while its file now points to the edited copy, so both
            // are compared to recognise the finished edit.
            return dialog->items().first().name == u"first.png"_s && dialog->items().first().file != first;
        },
        kTestConditionLimitMs));
    // Copied out now, since the path is needed again at the end, when the dialog has long been
    // answered.
    const QString edited = dialog->items().first().file;
    QVERIFY2(edited.startsWith(SecurePrivateFolder::defaultRoot()), qPrintable(edited));

    QTest::mouseClick(dialog->findChild<QPushButton *>("send-files-send"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return c.posted->bodies.size() == 3; }, kTestConditionLimitMs));
    // The draft was used as the caption, so it leaves the composer. A caption typed elsewhere
    // leaves the draft alone, as the file picker's test shows.
    QVERIFY(c.composer->controller()->text().isEmpty());

    const QString album = c.posted->bodies.first().value("album_id").toString();
    QVERIFY(!album.isEmpty());
    for (const QJsonObject &body : c.posted->bodies) {
        QCOMPARE(body.value("type").toString(), u"image"_s);
        QCOMPARE(body.value("album_id").toString(), album);
    }
    QCOMPARE(c.posted->bodies.first().value("body").toString(), u"Look here"_s);
    QVERIFY(c.posted->bodies.first().value("entities").toArray().isEmpty());
    // Only the first photo of the album carries the caption; on the others the key is missing
    // altogether rather than empty.
    QVERIFY(!c.posted->bodies.at(1).contains("body"));

    // The edit's pixels: 50 × 200, red above and blue below.
    const QString firstMedia = c.posted->bodies.first().value("media_id").toString();
    // The media id in the post leads to the bytes that were uploaded, so this looks at what the
    // server received and not at the editor's own image.
    const QImage sent = decoded(c.media->stored(firstMedia).bytes);
    QCOMPARE(sent.size(), QSize(50, 200));
    // Both points lie in the middle of the 50 pixel width and 80 pixels away from the colour
    // boundary at y = 100, where encoding may blend the two.
    QVERIFY(near(sent.pixelColor(25, 20), Qt::red));
    QVERIFY(near(sent.pixelColor(25, 180), Qt::blue));
    // The edit and its renamed copy go once the album was posted.
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(edited); }, kTestConditionLimitMs));
}

void TestAttachSend::droppedFilesGoAsDocuments()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    const QString report = writeFile(m_files.path(), "report.pdf", "%PDF-1.4 report");
    const QString notes = writeFile(m_files.path(), "notes.txt", "some notes");
    // A drop skips the attach sheet and goes straight to the send-files dialog.
    c.attach()->sendDropped({report, notes});
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), u"Send 2 files"_s);
    QVERIFY(dialog->findChild<QWidget *>("send-files-document-report.pdf"));
    // Neither file is a picture, so there is no choice between photo and document to offer.
    // isHidden() reads the box's own state, whereas isVisible() would also be false if merely the
    // dialog were hidden.
    QVERIFY(dialog->findChild<QCheckBox *>("send-as-document")->isHidden());
    dialog->send();
    QVERIFY(QTest::qWaitFor([&] { return c.posted->bodies.size() == 2; }, kTestConditionLimitMs));
    QCOMPARE(c.posted->bodies.at(0).value("type").toString(), u"document"_s);
    QCOMPARE(c.posted->bodies.at(1).value("type").toString(), u"document"_s);
    QVERIFY(!c.posted->bodies.at(0).contains("album_id"));
    // The uploads keep the names and the order of the drop.
    const QStringList names{c.media->uploadRequests().at(0).value("file_name").toString(),
                            c.media->uploadRequests().at(1).value("file_name").toString()};
    QCOMPARE(names, (QStringList{"report.pdf", "notes.txt"}));
}

void TestAttachSend::pastedContentIsSent_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("suffix");
    // A real PNG made in memory. The block around the writing closes the buffer before the bytes
    // are copied into the row.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        image.save(&buffer, "PNG");
    }
    QTest::newRow("picture") << u"image/png"_s << png << u"image"_s << u"png"_s;
    // Offered as a picture but undecodable: kept as pasted, named and sent as one.
    QTest::newRow("bytes that are no picture")
        << u"image/png"_s << QByteArray("%PDF-1.4\n%\xe2\xe3 pasted") << u"image"_s << u"png"_s;
}

void TestAttachSend::pastedContentIsSent()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(QString, suffix);
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    // The paste goes through the field's own key handling, which has to recognise files before it
    // would insert text.
    c.composer->composer()->field()->setFocus();
    QTest::keyClick(c.composer->composer()->field(), Qt::Key_V, Qt::ControlModifier);
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    const QString file = dialog->items().first().file;
    QCOMPARE(QFileInfo(file).suffix(), suffix);
    // The pasted file sits in a folder of its own below the private root. The path is kept because
    // the folder has to be gone once the file was posted.
    const QString folder = QFileInfo(file).absolutePath();
    // The slash at the end matters: without it the root itself, or a neighbouring folder whose
    // name merely begins the same way, would pass.
    QVERIFY2(folder.startsWith(SecurePrivateFolder::defaultRoot() + u"/"_s), qPrintable(folder));
    // "struct" is needed here because stat is the name of a function as well.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(SecurePrivateFolder::defaultRoot()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 lets the owner in and
    // nobody else.
    QCOMPARE(int(info.st_mode & 0777), 0700);
    // Nothing of the paste reaches the composer's text.
    QVERIFY(c.composer->controller()->text().isEmpty());
    dialog->send();
    QVERIFY(QTest::qWaitFor([&] { return c.posted->bodies.size() == 1; }, kTestConditionLimitMs));
    QCOMPARE(c.posted->bodies.first().value("type").toString(), type);
    // Only that something was stored is checked; the row with undecodable bytes therefore has to
    // reach the server without being turned into an empty upload.
    QCOMPARE(c.media->stored(c.posted->bodies.first().value("media_id").toString()).bytes.isEmpty(), false);
    // The clean-up follows the post, so it is waited for rather than checked at once.
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(folder); }, kTestConditionLimitMs));
}

void TestAttachSend::chatWithoutFileRightsRefusesEachFile()
{
    Conversation c;
    // Text is allowed while every kind of file is not, so the refusals below come from the file
    // rights and not from a chat that is closed altogether.
    QVERIFY(c.open(chat("g1", {{"my_role", "member"},
                               {"my_permissions", QJsonObject{{"send_text", true},
                                                              {"send_photos", false},
                                                              {"send_gifs", false},
                                                              {"send_videos", false},
                                                              {"send_music", false},
                                                              {"send_files", false}}}})));
    const QString photo = writeImage(m_files.path(), "photo.png", {20, 20}, {Qt::red, Qt::red});
    const QString report = writeFile(m_files.path(), "report.pdf", "%PDF-1.4 report");
    // The dialog opens as anywhere; each file is then refused by its kind,
    // and the error line keeps the last refusal only.
    c.attach()->sendDropped({photo, report});
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    dialog->send();
    // The files are handled in order, and the photo's refusal is replaced by the report's. Waiting
    // for the text that names report.pdf thus means both files have been dealt with, and the two
    // empty lists below are final.
    QTRY_COMPARE(c.composer->errorText(), u"report.pdf: that kind of file can't be sent here."_s);
    QVERIFY(c.media->uploadRequests().isEmpty());
    QVERIFY(c.posted->bodies.isEmpty());
}

void TestAttachSend::refusedGifLeavesTheCaptionToTheNextFile()
{
    // Photos allowed, GIFs not: the GIF is refused before any upload, the
    // caption goes with the photo, and the photo queued clears the error.
    const QString photo = writeImage(m_files.path(), "photo.png", {20, 20}, {Qt::red, Qt::red});
    Conversation d;
    QVERIFY(
        d.open(chat("g2", {{"my_role", "member"},
                           {"my_permissions", QJsonObject{{"send_photos", true}, {"send_gifs", false}}}})));
    // A GIF header and 40 filler bytes, not a playable picture. That is enough, since this file
    // must be refused before it is uploaded.
    const QString gif = writeFile(m_files.path(), "moving.gif", QByteArray("GIF89a") + QByteArray(40, 'x'));
    d.composer->controller()->setWithEntities(u"look"_s);
    // The GIF comes first on purpose: the caption would normally go with the first file, so its
    // refusal has to hand the text on to the photo.
    d.attach()->sendDropped({gif, photo});
    auto *dialog = shown<SendFilesDialog>(d.composer.get());
    QVERIFY(dialog);
    dialog->send();
    QVERIFY(QTest::qWaitFor([&] { return d.posted->bodies.size() == 1; }, kTestConditionLimitMs));
    QCOMPARE(d.media->uploadRequests().size(), 1);
    // The photo was dropped as photo.png and leaves as photo.jpg: a picture sent as a photo is
    // uploaded under a JPEG name. One upload in all shows that the GIF was stopped before it.
    QCOMPARE(d.media->uploadRequests().first().value("file_name").toString(), u"photo.jpg"_s);
    QCOMPARE(d.posted->bodies.first().value("body").toString(), u"look"_s);
    QCOMPARE(d.composer->errorText(), QString());
}

void TestAttachSend::gifFileDoesNotWaitForSlowMode()
{
    Conversation d;
    QVERIFY(d.open(chat("g3", {{"my_role", "member"}, {"slow_mode_seconds", 60}})));
    // A full minute ahead, far longer than the test runs, so slow mode is certainly still on at
    // both attempts.
    d.composer->startSlowMode(QDateTime::currentDateTimeUtc().addSecs(60));
    const QString gif = writeFile(m_files.path(), "dance.gif", QByteArray("GIF89a") + QByteArray(40, 'x'));
    // Dropped files wait for slow mode; a GIF picked as a GIF file does not.
    d.attach()->sendDropped({gif});
    // That nothing opens cannot be waited for with a condition, so the dialog gets a fixed time in
    // which it would have to appear.
    QTest::qWait(100);
    QVERIFY(d.composer->findChildren<SendFilesDialog *>().isEmpty());
    // Goes past the dialog and the slow mode check. The call is run to its end here, and the post
    // is then waited for separately.
    runSync(d.composer->sendGifFile(gif));
    QVERIFY(QTest::qWaitFor([&] { return d.posted->bodies.size() == 1; }, kTestConditionLimitMs));
    QCOMPARE(d.media->uploadRequests().size(), 1);
    QCOMPARE(d.media->uploadRequests().first().value("file_name").toString(), u"dance.gif"_s);
}

void TestAttachSend::errorLineHoldsTheLatestRefusal_data()
{
    QTest::addColumn<QStringList>("names");
    // The number of files expected to get through. It is compared with both the posts and the
    // uploads, so a refused file must not have been uploaded either.
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("error");
    // "fine.pdf" is readable, "empty.pdf" empty, "gone.pdf" missing, "folder" a folder.
    QTest::newRow("a file queued after a refusal clears it")
        << QStringList{"folder", "gone.pdf", "fine.pdf"} << 1 << QString();
    QTest::newRow("a refusal after a queued file stays")
        << QStringList{"fine.pdf", "folder"} << 1 << u"Folders can't be sent — drop the files."_s;
    QTest::newRow("each refusal replaces the one before")
        << QStringList{"folder", "gone.pdf", "empty.pdf"} << 0 << u"That file is empty."_s;
    QTest::newRow("a missing file is no empty one")
        << QStringList{"empty.pdf", "gone.pdf"} << 0 << u"gone.pdf: couldn't open this file."_s;
}

void TestAttachSend::errorLineHoldsTheLatestRefusal()
{
    QFETCH(QStringList, names);
    QFETCH(int, sent);
    QFETCH(QString, error);
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    // Written again for every row. "gone.pdf" is deliberately not created, and no test sharing
    // this folder may create it.
    writeFile(m_files.path(), "fine.pdf", "%PDF fine");
    writeFile(m_files.path(), "empty.pdf", QByteArray());
    QDir(m_files.path()).mkpath("folder");
    QStringList paths;
    for (const QString &name : names)
        paths.append(QDir(m_files.path()).filePath(name));
    c.attach()->sendDropped(paths);
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    dialog->send();
    // Both at once: a text shown after the files were queued does not pass.
    QTRY_VERIFY2(c.posted->bodies.size() == sent && c.composer->errorText() == error,
                 qPrintable(c.composer->errorText()));
    QCOMPARE(c.media->uploadRequests().size(), sent);
}

void TestAttachSend::pickerCaptionGoesWithTheFiles()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    const QString a = writeFile(m_files.path(), "a.pdf", "%PDF a");
    const QString b = writeImage(m_files.path(), "b.png", {30, 30}, {Qt::red, Qt::blue});
    // Puts both files into the recent list of the signed-in account before the picker opens, since
    // the picker is used here without the system dialog.
    runSync(RecentFiles::add(u"u1"_s, {a, b}));
    c.composer->controller()->setWithEntities(u"draft stays"_s);

    QTest::mouseClick(c.composer->findChild<QToolButton *>("composer-attach"), Qt::LeftButton);
    auto *sheet = shown<AttachSheet>(c.composer.get());
    QVERIFY(sheet);
    QTest::mouseClick(sheet->findChild<QToolButton *>("attach-tab-document"), Qt::LeftButton);
    auto *picker = shown<FilePickerSheet>(c.composer.get());
    QVERIFY(picker);
    QTRY_COMPARE(picker->recentList()->count(), 2);
    // The order of ticking counts, not the order in the list: b goes first and so carries the
    // caption and leads the recent files afterwards.
    picker->toggle(b);
    picker->toggle(a);
    // The blanks around the text must be gone when it arrives in the dialog.
    picker->findChild<SectionTextArea *>("file-picker-caption")->setText(u"  both files  "_s);
    QTest::mouseClick(picker->findChild<QPushButton *>("file-picker-send"), Qt::LeftButton);
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    // Files from this picker go as documents, even b.png, which would go as a photo when picked in
    // the gallery.
    QVERIFY(dialog->asDocument());
    QCOMPARE(dialog->caption()->text(), u"both files"_s);
    dialog->send();
    QVERIFY(QTest::qWaitFor([&] { return c.posted->bodies.size() == 2; }, kTestConditionLimitMs));
    QCOMPARE(c.posted->bodies.at(0).value("body").toString(), u"both files"_s);
    QCOMPARE(c.posted->bodies.at(0).value("type").toString(), u"document"_s);
    QCOMPARE(c.posted->bodies.at(1).value("type").toString(), u"document"_s);
    // The composer's own text was not the caption and stays.
    QCOMPARE(c.composer->controller()->text(), u"draft stays"_s);
    // Sent again: first in the recent list.
    const QList<RecentFiles::Entry> recent = runSync(RecentFiles::read(u"u1"_s));
    QCOMPARE(recent.first().path, b);
}

void TestAttachSend::recentFilesSurviveRestartSealed()
{
    // A data folder and a key store of this test's own.
    QTemporaryDir data;
    // Folder, key store and loaded key are process-wide. The key is unloaded last, so that the
    // next use takes one from the new backend instead of keeping the one already in memory.
    EncryptedStore::setDirectoryFor([root = data.path()] { return root + u"/data"_s; });
    SecureStore::setBackend(std::make_shared<SecureMemoryBackend>());
    EncryptedStore::unloadKey();
    // Declared after the temporary folder, so it runs before that folder is removed, and also when
    // a check ends the test early. The key goes first; otherwise the following tests would work
    // with the key of this test's backend.
    const auto restore = qScopeGuard([] {
        EncryptedStore::unloadKey();
        SecureStore::setBackend(nullptr);
        EncryptedStore::setDirectoryFor({});
    });
    const QString account = u"u7"_s;
    QStringList paths;
    // Added one call at a time, so doc-24 is the newest. The pair added afterwards names doc-3
    // twice: it has to move to the front and appear once. The expected start is doc-3, doc-24, and
    // the length is held at kLimit.
    for (int i = 0; i < 25; ++i)
        paths.append(writeFile(m_files.path(), u"doc-%1.pdf"_s.arg(i), "%PDF"));
    for (const QString &path : paths)
        runSync(RecentFiles::add(account, {path}));
    runSync(RecentFiles::add(account, {paths.at(3), paths.at(3)}));

    // Reads the record's raw bytes past the store. Neither a file name nor the folder may be
    // readable in them.
    const QString record = EncryptedStore(u"recent_files_v1"_s).recordPath(account);
    QFile sealed(record);
    QVERIFY(sealed.open(QIODevice::ReadOnly));
    const QByteArray stored = sealed.readAll();
    QVERIFY(!stored.contains("doc-"));
    QVERIFY(!stored.contains(QFile::encodeName(m_files.path())));

    // A restart: the key is read from the keyring again.
    EncryptedStore::unloadKey();
    const QList<PickableFile> rows = runSync(RecentFiles::load(account, {}));
    QCOMPARE(rows.size(), RecentFiles::kLimit);
    QCOMPARE(rows.first().path, paths.at(3));
    QCOMPARE(rows.at(1).path, paths.at(24));
    QCOMPARE(
        std::count_if(rows.begin(), rows.end(), [&](const PickableFile &r) { return r.path == paths.at(3); }),
        1);
    // Another account sees nothing of it.
    QVERIFY(runSync(RecentFiles::load(u"u8"_s, {})).isEmpty());
    // A foreign value reads as empty; broken elements are skipped one by one.
    QVERIFY(RecentFiles::decode(QJsonObject{{"path", "x"}}).isEmpty());
    // Of the three elements only the first counts: 7 is no object and "yesterday" is no time. One
    // bad element must not cost the others.
    const QJsonArray mixed{QJsonObject{{"path", paths.at(0)}, {"at", "2026-01-02T03:04:05.123"}}, 7,
                           QJsonObject{{"path", paths.at(1)}, {"at", "yesterday"}}};
    QCOMPARE(RecentFiles::decode(mixed).size(), 1);
}

void TestAttachSend::namesFromOutsideStaySafe()
{
    struct Case {
        QString given;
        QString safe;
    };
    // The last part after "/" or "\" is kept, then each unsafe character becomes one "_":
    // "bad:name*?.txt" turns into "bad_name__.txt". The emoji takes two UTF-16 units and so leaves
    // two underscores, while accented letters stay. "." and ".." leave nothing.
    const QList<Case> cases{{u"photo 1.png"_s, u"photo 1.png"_s},
                            {u"../../etc/passwd"_s, u"passwd"_s},
                            {u"a\\b\\..\\c.txt"_s, u"c.txt"_s},
                            {u"bad:name*?.txt"_s, u"bad_name__.txt"_s},
                            {u".."_s, QString()},
                            {u"."_s, QString()},
                            {u"Ünïcødé 😀.jpg"_s, u"Ünïcødé __.jpg"_s}};
    for (const Case &c : cases)
        QCOMPARE(PrivateTempFile::safeName(c.given), c.safe);

    // An extension from the input method cannot leave the private folder.
    const PrivateTempFile::Written inserted =
        PastedFiles::writeInserted(QByteArray("not a picture at all"), u"image/../../evil"_s);
    // The file must lie directly in its folder. Taken over as it is, the subtype "../../evil"
    // would have led out of it.
    QVERIFY(QFileInfo(inserted.file).absolutePath() == QDir(inserted.folder).absolutePath());
    QVERIFY(inserted.folder.startsWith(SecurePrivateFolder::defaultRoot()));
    QVERIFY(!QFileInfo(inserted.file).suffix().contains(u'/'));
    PrivateTempFile::remove(inserted.folder);
    QVERIFY(!QFileInfo::exists(inserted.folder));
    // The remover leaves anything outside the private folder alone.
    PrivateTempFile::remove(m_files.path());
    QVERIFY(QFileInfo::exists(m_files.path()));

    // Renaming in the dialog: unsafe characters become "_", "." and ".." are refused.
    const QString file = writeFile(m_files.path(), "a.jpg", "jpeg");
    // Not shown and without a parent: renaming and sending work on the items alone, so no window
    // is needed.
    SendFilesDialog dialog(nullptr, {file}, false, {});
    dialog.rename(0, u"x/y:z"_s);
    QCOMPARE(dialog.items().first().name, u"x_y_z"_s);
    // A name of blanks only is ignored, and the item keeps the one it had.
    dialog.rename(0, u"   "_s);
    QCOMPARE(dialog.items().first().name, u"x_y_z"_s);
    dialog.rename(0, u".."_s);
    QCOMPARE(dialog.items().first().name, u"x_y_z"_s);
    QCOMPARE(dialog.errorText(), u"A file can't be named \"..\". Choose another name."_s);
    // A renamed item goes as a private copy under its name.
    dialog.rename(0, u"holiday.txt"_s);
    dialog.send();
    // send() sets the result at once, so it can be dereferenced without waiting.
    const SendFilesResult result = *dialog.result();
    QCOMPARE(QFileInfo(result.files.first()).fileName(), u"holiday.txt"_s);
    QVERIFY(QFileInfo(result.files.first())
                .absolutePath()
                .startsWith(SecurePrivateFolder::defaultRoot() + u"/kestrano_send-"_s));
    // Maps a temporary file to the folder that has to be removed with it. Here no sender takes the
    // result over, so the test removes the folder itself.
    QVERIFY(result.temporary.contains(result.files.first()));
    PrivateTempFile::remove(result.temporary.value(result.files.first()));
}

// The sheet returns the photos and videos picked, in the dialog's order;
// anything else is dropped without a word, and a pick of nothing else leaves
// the sheet open as it was. What a video is follows the app's media table:
// .webm and .mkv are none. A chat offers no video message there.
void TestAttachSend::attachSheetKeepsPhotosAndVideosOnly()
{
    const QString a = writeImage(m_files.path(), "a.png", {10, 10}, {Qt::red, Qt::red});
    const QString pdf = writeFile(m_files.path(), "b.pdf", "%PDF");
    const QString c = writeFile(m_files.path(), "c.mp4", "mp4");
    const QString webm = writeFile(m_files.path(), "d.webm", "webm");
    QWidget window;
    window.resize(800, 600);
    window.show();
    {
        PickerAnswers picker({a, pdf, webm, c});
        AttachSheet sheet(&window, {AttachOption{u"photo"_s, u"photo"_s, u"Photo"_s}});
        runSync(sheet.pickFromDisk());
        QCOMPARE(sheet.result()->files, (QStringList{a, c}));
        // Files and an action are alternatives: a result with files names no action.
        QVERIFY(!sheet.result()->action);
    }
    {
        PickerAnswers picker({pdf, webm});
        AttachSheet sheet(&window, {AttachOption{u"photo"_s, u"photo"_s, u"Photo"_s}});
        runSync(sheet.pickFromDisk());
        // With nothing usable picked the sheet is not answered. The events are then processed, so
        // that a close or rebuild still in the queue would show in the checks that follow.
        QVERIFY(!sheet.result());
        QCoreApplication::processEvents();
        QVERIFY(sheet.findChild<QPushButton *>(u"attach-choose-files"_s));
        for (QLabel *label : sheet.findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(u"b.pdf"_s) && !label->text().contains(u"d.webm"_s),
                     qPrintable(label->text()));
    }
    // Bare names of files that do not exist: the decision rests on the name alone and opens
    // nothing.
    for (const char *name : {"clip.mp4", "clip.m4v", "clip.3gp", "clip.mov", "photo.jpg"})
        QVERIFY2(AttachFiles::isAlbumFile(QString::fromLatin1(name)), name);
    for (const char *name : {"clip.webm", "clip.mkv", "notes.pdf"})
        QVERIFY2(!AttachFiles::isAlbumFile(QString::fromLatin1(name)), name);

    // A direct chat allows everything.
    QStringList keys;
    // Compared as a list, so the order in which the options are offered is checked together with
    // their number.
    for (const AttachOption &option :
         AttachFiles::attachOptions(Chat::fromJson(JsonValue::fromQt(chat("c1", {{"type", "direct"}})))))
        keys.append(option.key);
    QCOMPARE(keys, (QStringList{u"photo"_s, u"video"_s, u"music"_s, u"document"_s, u"poll"_s, u"location"_s,
                                u"contact"_s}));
}

void TestAttachSend::scheduledFilesGoOnePerMessage_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAttachSend::scheduledFilesGoOnePerMessage()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    // The theme is process-wide, so light is restored even when a check ends the dark row early.
    const auto light = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    QList<QJsonObject> scheduled;
    // Builds the answer from the posted body. The id uses the number of requests so far, so the
    // held first request is answered with "sch1" while it is the only one, and the second gets
    // "sch2".
    const auto entry = [&](const QJsonObject &body) {
        return QJsonObject{{"id", u"sch%1"_s.arg(scheduled.size())},
                           {"chat_id", "c1"},
                           {"type", body.value("type")},
                           {"send_at", body.value("send_at")}};
    };
    c.h.server().route("GET", "/api/v1/chats/{id}/scheduled", FakeResponse::data(QJsonArray{}));
    // The first file's schedule call waits, so the notice can be seen while it goes.
    int heldRequest = 0;
    c.h.server().route("POST", "/api/v1/chats/{id}/scheduled", [&](const FakeRequest &r) {
        scheduled.append(r.jsonObject());
        // Only the first request is held; its id is what answerPending() needs later. The
        // following ones are answered directly.
        if (scheduled.size() == 1) {
            heldRequest = r.id;
            return FakeResponse::later();
        }
        return FakeResponse::data(entry(r.jsonObject()));
    });
    auto *snacks = new SnackBarHost(c.composer->window());
    snacks->setObjectName(u"snack-bar"_s);
    const QDateTime at = QDateTime::currentDateTime().addSecs(7200);
    const QString a = writeImage(m_files.path(), "a.png", {20, 20}, {Qt::red, Qt::red});
    const QString b = writeImage(m_files.path(), "b.png", {20, 20}, {Qt::blue, Qt::blue});
    QDir(m_files.path()).mkpath("folder");
    c.composer->controller()->setWithEntities(u"later"_s, {TextEntity{u"italic"_s, 0, 5}});
    // Three files of which one is refused: two are scheduled.
    c.attach()->sendDropped({QDir(m_files.path()).filePath("folder"), a, b});
    auto *dialog = shown<SendFilesDialog>(c.composer.get());
    QVERIFY(dialog);
    dialog->send(at);
    // At this point the folder has been refused and the first picture uploaded, while its schedule
    // call is still open. The notice and the error line are checked in exactly this state.
    QTRY_VERIFY(heldRequest != 0);
    QCOMPARE(snacks->currentKey(), u"schedule-uploading"_s);
    // The notice counts the three files handed over, the refused folder included. The closing text
    // counts what was really scheduled, which is two.
    QCOMPARE(snacks->currentText(), u"Uploading 3 files to schedule…"_s);
    QVERIFY(snacks->currentProgress());
    QVERIFY(snacks->currentProgress()->isIndeterminate());
    QCOMPARE(snacks->currentProgress()->state().kind, ProgressIndicator::State::Kind::Spinner);
    QCOMPARE(c.composer->errorText(), u"Folders can't be sent — drop the files."_s);
    QVERIFY(saveScreenShot(c.composer->window(),
                           dark ? u"attach-schedule-uploading-dark"_s : u"attach-schedule-uploading-light"_s,
                           ScreenMotion::KeepsMoving));
    QVERIFY(c.h.server().answerPending(heldRequest, FakeResponse::data(entry(scheduled.first()))));
    QVERIFY(QTest::qWaitFor([&] { return scheduled.size() == 2; }, kTestConditionLimitMs));
    QTRY_COMPARE(snacks->currentText(), u"2 files scheduled."_s);
    // The closing notice has no key, unlike the progress notice it took the place of.
    QVERIFY(snacks->currentKey().isEmpty());
    QCOMPARE(scheduled.at(0).value("type").toString(), u"image"_s);
    QCOMPARE(scheduled.at(0).value("body").toString(), u"later"_s);
    QVERIFY(scheduled.at(0).value("entities").toArray().isEmpty());
    QVERIFY(!scheduled.at(1).contains("body"));
    QVERIFY(!scheduled.at(0).value("media_id").toString().isEmpty());
    QTRY_COMPARE(c.composer->scheduled().size(), 2);
    // Scheduled files go through their own route; nothing may have been posted as an ordinary
    // message.
    QVERIFY(c.posted->bodies.isEmpty());
}

void TestAttachSend::contactIsSharedFromTheContacts()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    auto *snacks = new SnackBarHost(c.composer->window());
    snacks->setObjectName(u"snack-bar"_s);
    // The first contact has a name of its own with blanks around it beside the user's name, the
    // second has no number. The tests below depend on both.
    const QJsonArray contacts{
        QJsonObject{
            {"user",
             QJsonObject{{"id", "u7"}, {"display_name", "Zoë Quinn"}, {"phone_number", "+4915112345"}}},
            {"display_name", "  Zoë from work 🌷 "}},
        QJsonObject{{"user", QJsonObject{{"id", "u8"}, {"display_name", "Hidden Number"}}}}};
    c.h.server().route("GET", "/api/v1/contacts", FakeResponse::data(contacts));
    PostedItems posted(c.h, "contact", "contact");

    // A contact is found by its number, chosen, and posted under its name.
    runDetached(c.attach()->shareContact(), u"test"_s, u"contact"_s);
    auto *picker = shown<ContactPicker>(c.composer.get());
    QVERIFY(picker);
    QCOMPARE(picker->shownCount(), 2);
    // Matches inside "+4915112345", so neither the plus sign nor the start of the number has to be
    // typed.
    picker->search()->setText(u"49151"_s);
    QCOMPARE(picker->shownCount(), 1);
    QTest::keyClick(picker->search(), Qt::Key_Return);
    QTRY_COMPARE(posted.bodies.size(), 1);
    // The name given in the contacts wins over the user's own "Zoë Quinn", and the blanks around
    // it are cut off.
    QCOMPARE(posted.bodies.at(0).value("display_name").toString(), u"Zoë from work 🌷"_s);
    QCOMPARE(posted.bodies.at(0).value("phone_number").toString(), u"+4915112345"_s);
    QVERIFY(!posted.bodies.at(0).contains("topic_id"));
    QTRY_VERIFY(c.h.store->messageById(u"c1"_s, u"posted1"_s).has_value());

    // A contact whose number is hidden is refused before anything is posted.
    runDetached(c.attach()->shareContact(), u"test"_s, u"contact"_s);
    // The first picker was filtered down to one row. Asking for two shown rows makes sure that a
    // freshly opened picker with its list loaded was found, and not the old one.
    QTRY_VERIFY((picker = shown<ContactPicker>(c.composer.get())) && picker->shownCount() == 2);
    picker->choose(0); // sorted by name: "Hidden Number" first
    QTRY_COMPARE(snacks->currentText(), u"That contact has no phone number."_s);
    QCOMPARE(posted.bodies.size(), 1);

    // A refusal shows the server's words.
    posted.status = 403;
    runDetached(c.attach()->shareContact(), u"test"_s, u"contact"_s);
    QTRY_VERIFY((picker = shown<ContactPicker>(c.composer.get())) && picker->shownCount() == 2);
    // After sorting, "Hidden Number" is row 0 and Zoë row 1. Her number is there, so this time the
    // post reaches the server and is refused by it.
    picker->choose(1);
    QTRY_COMPARE(snacks->currentText(), u"The question is not allowed."_s);
}

void TestAttachSend::locationPickerStates_data()
{
    // Permission answers: 0 denied, 1 denied for good, 2 granted; the first
    // is the state found, the next the answer to the request.
    QTest::addColumn<bool>("on");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    using S = LocationPickerScreen::Status;
    const QString denied = u"Kestrano needs location access to share a place."_s;
    // The permission list is empty, which would mean granted: the service being off has to be
    // noticed on its own.
    QTest::newRow("no position service")
        << false << QList<int>{} << false << int(S::ServiceOff)
        << u"Location is switched off on this device."_s << u"location-off"_s;
    QTest::newRow("asked and refused")
        << true << QList<int>{0, 0} << false << int(S::Denied) << denied << u"location-disabled"_s;
    QTest::newRow("refused for good")
        << true << QList<int>{0, 1} << false << int(S::DeniedForever) << denied << u"location-disabled"_s;
    // Title and icon stay empty, since a picker that is ready shows the map and the test ends
    // before comparing them.
    QTest::newRow("asked and allowed")
        << true << QList<int>{0, 2} << false << int(S::Ready) << QString() << QString();
    // Permission is granted from the start and only the reading itself throws, which must not be
    // mistaken for a refusal.
    QTest::newRow("reading fails") << true << QList<int>{} << true << int(S::Error)
                                   << u"Couldn't read this device's location."_s << u"error"_s;
}

void TestAttachSend::locationPickerStates()
{
    QFETCH(bool, on);
    QFETCH(QList<int>, answers);
    QFETCH(bool, fail);
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, icon);
    QList<DeviceLocation::Permission> permissions;
    // The cast relies on the enum's order: 0 Denied, 1 DeniedForever, 2 Granted. Reordering it
    // would change what the rows mean.
    for (int answer : answers)
        permissions.append(static_cast<DeviceLocation::Permission>(answer));
    FakeServer server;
    server.listen();
    FakeTiles tiles(server);
    // The tile origin is process-wide; the guard below puts it back, also on the early return for
    // the ready state.
    MapTiles::setOrigin(tiles.origin());
    const auto restore = qScopeGuard([] { MapTiles::setOrigin({}); });
    auto source = std::make_shared<TestLocation>();
    source->on = on;
    source->answers = permissions;
    source->fail = fail;
    LocationPickerScreen picker(source);
    picker.resize(420, 700);
    picker.show();
    QTRY_COMPARE(int(picker.status()), status);
    // The ready state has no status page. One request shows that the user was asked exactly once
    // after the first denial.
    if (status == int(LocationPickerScreen::Status::Ready)) {
        QCOMPARE(source->requests, 1);
        return;
    }
    auto *shownTitle = picker.findChild<QLabel *>(u"location-status-title"_s);
    QVERIFY(shownTitle);
    QCOMPARE(shownTitle->text(), title);
    // Each state draws its own symbol, muted, at 56 px.
    auto *shownIcon = picker.findChild<QLabel *>(u"location-status-icon"_s);
    // Compared pixel by pixel with a freshly drawn icon, so a wrong symbol, colour or size all
    // fail.
    QVERIFY(shownIcon);
    QCOMPARE(shownIcon->pixmap().toImage(),
             Icons::icon(icon, colors().textMuted, 56).pixmap(56, 56).toImage());
    // Every way back locates again; once the service answers, the map shows.
    source->on = true;
    source->fail = false;
    source->answers = {};
    // The plainly denied state offers the new attempt on its main action. The others are first
    // searched for a separate "try again" button, and where there is none the main action is
    // taken.
    auto *again = picker.findChild<QPushButton *>(status == int(LocationPickerScreen::Status::Denied)
                                                      ? u"location-status-action"_s
                                                      : u"location-try-again"_s);
    if (!again)
        again = picker.findChild<QPushButton *>(u"location-status-action"_s);
    QVERIFY(again);
    again->click();
    QTRY_COMPARE(picker.status(), LocationPickerScreen::Status::Ready);
}

void TestAttachSend::locationIsPickedAndPosted()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "direct"}})));
    FakeTiles tiles(c.h.server());
    MapTiles::setOrigin(tiles.origin());
    const auto restore = qScopeGuard([] { MapTiles::setOrigin({}); });
    auto source = std::make_shared<TestLocation>();
    c.attach()->setDeviceLocation(source);
    // The same source serves the picker and the live sharer. The sharer is a single instance for
    // the process, so what it starts here must also be stopped here.
    LiveLocationSharer::instance().setPositionSource(source);
    const QString until = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    // Every answer carries an end time an hour ahead, even those to plain locations. Whether
    // updates start must therefore depend on what the user chose, as the check on "posted1" shows.
    PostedItems posted(
        c.h, "location", "location",
        {{"location", QJsonObject{{"latitude", 52.52}, {"longitude", 13.405}, {"live_until", until}}}});
    c.h.server().route("PATCH", "/api/v1/chats/{id}/messages/{mid}/location", FakeResponse::noContent());

    // The place under the pin: the map's centre after a drag, no accuracy.
    runDetached(c.attach()->shareLocation(), u"test"_s, u"location"_s);
    auto *picker = shown<LocationPickerScreen>(c.composer.get());
    QVERIFY(picker);
    QTRY_COMPARE(picker->status(), LocationPickerScreen::Status::Ready);
    picker->map()->panBy({120, -60});
    const GeoPoint centre = picker->map()->centre();
    QCOMPARE(picker->selected(), centre);
    // Becomes null when the picker is deleted. Waiting for that keeps the next shown() from
    // finding the old picker again.
    QPointer<LocationPickerScreen> alive(picker);
    picker->sendSelected();
    QTRY_VERIFY(!alive);
    QTRY_COMPARE(posted.bodies.size(), 1);
    QCOMPARE(posted.bodies.at(0).value("latitude").toDouble(), centre.latitude);
    QCOMPARE(posted.bodies.at(0).value("longitude").toDouble(), centre.longitude);
    QVERIFY(!posted.bodies.at(0).contains("accuracy"));
    QVERIFY(!posted.bodies.at(0).contains("live_period"));
    QTRY_VERIFY(c.h.store->messageById(u"c1"_s, u"posted1"_s).has_value());
    QVERIFY(!LiveLocationSharer::instance().sharing(u"posted1"_s));

    // The current position goes with its accuracy, even after a drag.
    runDetached(c.attach()->shareLocation(), u"test"_s, u"location"_s);
    QTRY_VERIFY((picker = shown<LocationPickerScreen>(c.composer.get())) &&
                picker->status() == LocationPickerScreen::Status::Ready);
    // 12.5 is rounded up to 13 for display, while the post still carries 12.5.
    QCOMPARE(LocationPickerScreen::accuracyText(12.5), u"Accurate to 13 m"_s);
    QCOMPARE(
        picker->findChild<QWidget *>(u"location-send-current"_s)->findChildren<QLabel *>().last()->text(),
        u"Accurate to 13 m"_s);
    // Moves the pin away from the device's position, so sending the pin by mistake would show in
    // the latitude and accuracy below.
    picker->map()->panBy({300, 0});
    picker->sendCurrent();
    QTRY_COMPARE(posted.bodies.size(), 2);
    QCOMPARE(posted.bodies.at(1).value("latitude").toDouble(), 52.52);
    QCOMPARE(posted.bodies.at(1).value("accuracy").toDouble(), 12.5);

    // A live location for an hour starts the updates of the posted message.
    runDetached(c.attach()->shareLocation(), u"test"_s, u"location"_s);
    QTRY_VERIFY((picker = shown<LocationPickerScreen>(c.composer.get())) &&
                picker->status() == LocationPickerScreen::Status::Ready);
    // Started detached because the call waits for the sheet's answer; running it to its end here
    // would block before a duration could be chosen.
    runDetached(picker->shareLive(), u"test"_s, u"live"_s);
    auto *sheet = shown<SheetDialog>(c.composer.get());
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel *>(u"live-period-text"_s)->text(), LiveLocationSharer::sheetText());
    sheet->choose(u"3600"_s);
    QTRY_COMPARE(posted.bodies.size(), 3);
    QCOMPARE(posted.bodies.at(2).value("live_period").toInt(), 3600);
    QCOMPARE(posted.bodies.at(2).value("accuracy").toDouble(), 12.5);
    QTRY_VERIFY(LiveLocationSharer::instance().sharing(u"posted3"_s));
    // The updates belong to the process-wide sharer and would otherwise run on into the next test.
    LiveLocationSharer::instance().stopAll();

    // Leaving the picker posts nothing.
    runDetached(c.attach()->shareLocation(), u"test"_s, u"location"_s);
    QTRY_VERIFY((picker = shown<LocationPickerScreen>(c.composer.get())));
    picker->close();
    // A post that must not happen cannot be waited for, so it gets a fixed time to turn up.
    QTest::qWait(100);
    QCOMPARE(posted.bodies.size(), 3);
}

void TestAttachSend::pollIsComposedAndPosted()
{
    Conversation c;
    QVERIFY(c.open(chat("c1", {{"type", "group"}})));
    PostedItems posted(c.h, "polls", "poll");
    c.attach()->composePoll();
    auto *poll = shown<NewPollScreen>(c.composer.get());
    QVERIFY(poll);
    auto create = [poll] { return poll->findChild<QWidget *>(u"poll-create"_s); };
    // Looks the button up anew on each call and gives false when there is none, so a missing
    // button cannot pass for an enabled one.
    auto createEnabled = [&] {
        const auto buttons = create()->findChildren<QAbstractButton *>();
        return !buttons.isEmpty() && buttons.first()->isEnabled();
    };
    // Two options to start, none removable; blank text keeps it not ready.
    QCOMPARE(poll->optionCount(), 2);
    QVERIFY(!poll->findChild<QToolButton *>(u"poll-remove-0"_s)->isVisible());
    // Ten options at most, less the two already there.
    QCOMPARE(poll->optionsFooter(), u"You can add 8 more options."_s);
    poll->question()->setText(u"   "_s);
    poll->option(0)->input()->setText(u"Pizza 🍕"_s);
    poll->option(1)->input()->setText(u"Soup"_s);
    // Both options are filled in by now, so only the blank question can be what keeps the button
    // off.
    QVERIFY(!createEnabled());
    // 300 code points typed leave the first 255.
    QTest::keyClicks(poll->question()->input(), QString(300, u'q'));
    // "q" is one UTF-16 unit, so size() equals the number of code points here.
    QCOMPARE(poll->question()->text().size(), 255);
    poll->question()->setText(u"Lunch on Friday?"_s);
    QVERIFY(createEnabled());

    // An added option leaves the focus where it was.
    poll->question()->input()->setFocus();
    QTRY_VERIFY(poll->question()->input()->hasFocus());
    poll->addOption();
    QVERIFY(poll->question()->input()->hasFocus());
    QVERIFY(!poll->option(2)->input()->hasFocus());

    // Up to ten options; blank ones are skipped; removing keeps the texts.
    for (int i = 3; i < 10; ++i)
        poll->addOption();
    QCOMPARE(poll->optionCount(), 10);
    QVERIFY(!poll->findChild<QWidget *>(u"poll-add-option"_s));
    QCOMPARE(poll->optionsFooter(), u"You have added the maximum number of options."_s);
    poll->option(3)->input()->setText(u"  Salad  "_s);
    // Takes out "Soup". The texts below it move up with their fields, so "Salad" goes from index 3
    // to 2, the empty field there is still labelled by its new place, and one more option fits
    // again.
    poll->removeOption(1);
    QCOMPARE(poll->optionCount(), 9);
    QCOMPARE(poll->option(0)->input()->text(), u"Pizza 🍕"_s);
    QCOMPARE(poll->option(2)->input()->placeholderText(), u"Option 3"_s);
    QCOMPARE(poll->optionsFooter(), u"You can add 1 more option."_s);
    // Blank options are left out and the rest is trimmed, so the nine fields give two entries.
    QCOMPARE(poll->filledOptions(), (QStringList{u"Pizza 🍕"_s, u"Salad"_s}));
    poll->setMultiple(true);

    // A refused question shows under the question, and the page stays.
    posted.status = 400;
    runDetached(poll->post(), u"test"_s, u"poll"_s);
    QTRY_COMPARE(poll->questionError(), std::optional<QString>(u"The question is not allowed."_s));
    QVERIFY(!poll->busy());
    QCOMPARE(posted.bodies.size(), 1);
    const QJsonObject body = posted.bodies.at(0);
    QCOMPARE(body.value("question").toString(), u"Lunch on Friday?"_s);
    QCOMPARE(body.value("options").toArray(), (QJsonArray{u"Pizza 🍕"_s, u"Salad"_s}));
    // Nothing in the test touched this setting: a poll is anonymous unless changed.
    QCOMPARE(body.value("anonymous").toBool(), true);
    QCOMPARE(body.value("multiple_choice").toBool(), true);
    QVERIFY(!body.contains("topic_id"));

    // Posted: the message joins the thread and the page closes.
    posted.status = 200;
    QPointer<NewPollScreen> alive(poll);
    runDetached(poll->post(), u"test"_s, u"poll"_s);
    QTRY_VERIFY(!alive);
    // The refused attempt used up "posted1", so the accepted poll is the second.
    QTRY_VERIFY(c.h.store->messageById(u"c1"_s, u"posted2"_s).has_value());
}

void TestAttachSend::editorKeepsColourAndWidthUsableWhileBusy()
{
    const QString file = writeImage(m_files.path(), "wide.png", {400, 200}, {Qt::red, Qt::blue});
    // The last argument opens the editor in drawing mode, which lets the stroke below begin
    // without switching first.
    PhotoEditor editor(nullptr, file, true);
    editor.show();
    QTRY_VERIFY(editor.decoded());
    editor.beginStroke({0.5, 0.5});
    auto *size = editor.findChild<QSlider *>("editor-size");
    auto *undo = editor.findChild<QToolButton *>("editor-undo");
    auto *amber = editor.findChild<QToolButton *>("editor-color-amber");
    QVERIFY(size && undo && amber);
    // The turn's answer comes back through the event loop, which nothing
    // here runs until the checks are made: until then the editor is busy.
    editor.findChild<QToolButton *>("editor-rotate")->click();
    QVERIFY(editor.busy());
    // What shapes the next stroke stays usable; what changes the picture waits.
    QVERIFY(size->isEnabled());
    QVERIFY(amber->isEnabled());
    QVERIFY(!undo->isEnabled());
    QVERIFY(!editor.findChild<QToolButton *>("editor-draw")->isEnabled());
    size->setValue(30);
    amber->click();
    // Ignored while the turn is under way: the count stays at the one stroke drawn before.
    editor.beginStroke({0.2, 0.2});
    QCOMPARE(editor.strokes().size(), 1);
    QTRY_VERIFY(!editor.busy());
    QCOMPARE(editor.image().size(), QSize(200, 400));
    // The same call counts now that the editor is idle, and it uses the colour and width chosen
    // while it was busy.
    editor.beginStroke({0.2, 0.2});
    QCOMPARE(editor.strokes().size(), 2);
    QCOMPARE(editor.strokes().last().color, QColor(0xFF, 0xB3, 0x00));
    // The slider's 30 becomes 0.03, so its value stands for thousandths.
    QCOMPARE(editor.strokes().last().width, 0.03);
}

void TestAttachSend::editorCornersMoveByKeyboard()
{
    const QString file = writeImage(m_files.path(), "square.png", {200, 200}, {Qt::red, Qt::blue});
    PhotoEditor editor(nullptr, file, false);
    editor.resize(600, 600);
    editor.show();
    QTRY_VERIFY(editor.decoded());
    auto *corner = editor.findChild<QWidget *>("editor-crop-top-left");
    QVERIFY(corner && corner->isVisible());
    QCOMPARE(corner->focusPolicy(), Qt::StrongFocus);
    corner->setFocus();
    QTest::keyClick(corner, Qt::Key_Right);
    QTest::keyClick(corner, Qt::Key_Down, Qt::ShiftModifier);
    // A plain arrow key moves the corner by 0.01 and with Shift by 0.1, as shares of the picture.
    // The crop begins at the full picture, so left and top start at 0.
    QCOMPARE(editor.crop().left(), 0.01);
    QCOMPARE(editor.crop().top(), 0.1);
    // The corner with the focus wears an accent ring.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // The theme is changed under the open editor, and the canvas is told to repaint so that
        // the picture shows the new accent colour.
        AppTheme::instance().apply(brightness);
        editor.findChild<QWidget *>("editor-canvas")->update();
        QVERIFY(saveScreenShot(&editor, brightness == Brightness::Light
                                            ? u"photo-editor-corner-focus-light"_s
                                            : u"photo-editor-corner-focus-dark"_s));
    }
    AppTheme::instance().apply(Brightness::Light);
    // The picture's edge still holds it.
    QTest::keyClick(corner, Qt::Key_Left, Qt::ShiftModifier);
    // From 0.01 a step of 0.1 to the left would end at -0.09; the crop stops at the edge instead.
    QCOMPARE(editor.crop().left(), 0.0);
    // In drawing mode the corners are gone, and with them their keys.
    editor.setDrawing(true);
    // A hidden widget cannot hold the focus, so no arrow key reaches the corner while drawing.
    QVERIFY(!corner->isVisible());
}

// Creates the application object and runs the slots. The .moc include after it is needed because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestAttachSend)
#include "tst_attach_send.moc"
