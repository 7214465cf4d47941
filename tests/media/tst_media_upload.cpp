// Media types and texts, photo re-encoding and the upload client against the
// fake server: single and multipart uploads, resumption, retries, cancel.
#include "MediaFixture.h"

#include "core/net/TransferErrors.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaTypes.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

using namespace std::chrono_literals;

namespace {

// Builds a 30-byte WebP file head: the RIFF and VP8X chunk headers (20 bytes), the flags byte at
// offset 20, then nine zero bytes. In the flags, 0x02 means animation and 0x10 means transparency.
// Both length fields stay zero and no picture data follows, so this suits tests that read the
// flags, not ones that decode an image.
QByteArray webpHead(quint8 flags)
{
    QByteArray head = "RIFF" + QByteArray(4, '\0') + "WEBPVP8X" + QByteArray(4, '\0');
    head += char(flags);
    head += QByteArray(9, '\0');
    return head;
}

// Turns a missing category into the text "none", so one string comparison covers both "which
// category" and "no category" and a failure prints readable words.
QString categoryText(std::optional<MediaCategory> category)
{
    return category ? MediaTypes::categoryName(*category) : QStringLiteral("none");
}

} // namespace

// Each test gets its own fixture, with a server, an API client and a folder, so request counts and
// stored media start afresh. The retry delay and duration probe are set on MediaUploader itself
// rather than on an instance, which is why they are handled around every test and not just once.
class TstMediaUpload : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function. The retry delay drops to 20 ms so that tests
    // with failing parts stay quick, and the probe answers 42 seconds for whatever path it gets,
    // so made-up video bytes need no player.
    void init()
    {
        f = std::make_unique<MediaFixture>();
        QVERIFY(f->startMedia());
        MediaUploader::setRetryDelay(20ms);
        MediaUploader::setProbeDuration([](QString) -> QCoro::Task<std::optional<qint64>> { co_return 42; });
    }
    // Runs after each test function, also after a failed one. The static settings would otherwise
    // carry over into the next user of MediaUploader in this process.
    void cleanup()
    {
        f.reset();
        MediaUploader::setRetryDelay(1s);
        MediaUploader::setProbeDuration({});
    }

    void mediaTypeTables();
    void sizeAndProgressTexts();
    void targetSizes();
    void animatedWebpTest();
    void photoReEncodedOntoWhiteInPrivateFolders();
    void inspectLimits();
    void singleUploadUpToTwentyMebibytes();
    void photosGoUpAsJpegAndOthersUnchanged();
    void secretUploadsSendNoNameAndNoReEncoding();
    void multipartSplitsAndCompletesInOrder();
    void multipartResumesFromListedParts();
    void forgottenUploadStartsAfreshAndOfflineKeepsState();
    void failingPartRetriesThenAborts();
    void cancelMidwayAbortsTheUpload();

private:
    std::unique_ptr<MediaFixture> f;
};

void TstMediaUpload::mediaTypeTables()
{
    using namespace MediaTypes;
    QCOMPARE(categoryText(categoryForMimeType("video/webm")), "none");
    QCOMPARE(categoryText(categoryForMimeType("image/svg+xml")), "none");
    // MIME types are matched by exact case, unlike file extensions: "Report.PDF" below is still
    // recognised.
    QCOMPARE(categoryText(categoryForMimeType("IMAGE/JPEG")), "none");
    QCOMPARE(categoryText(categoryForMimeType("audio/webm")), "audio");
    QCOMPARE(categoryText(categoryForMimeType("text/csv")), "document");
    QCOMPARE(mimeTypeForFilename("Report.PDF"), "application/pdf");
    // A name that is only an extension, one ending in a dot, one without a dot and one whose last
    // extension is not in the table all fall back to the generic type.
    for (const char *name : {".pdf", "report.", "report", "backup.tar.gz"})
        QCOMPARE(mimeTypeForFilename(name), "application/octet-stream");
    QCOMPARE(mimeTypeForFilename("clip.mov"), "video/quicktime");
    // The name's own extension wins over the one the type suggests, and is lower-cased: "clip.MOV"
    // sent as video/mp4 gives "mov", not "mp4".
    QCOMPARE(fileExtension(QString("clip.MOV"), QString("video/mp4")), "mov");
    // A nine-character extension is not accepted, so the type decides and text/plain gives "txt".
    // When neither name nor type helps, as in the next check, the answer is "bin".
    QCOMPARE(fileExtension(QString("notes.ninechars"), QString("text/plain")), "txt");
    QCOMPARE(fileExtension(std::nullopt, QString("application/x-unknown")), "bin");
    QCOMPARE(extensionForUploadType(QString("image/jpeg")), "jpg");
    QCOMPARE(extensionForUploadType(QString("audio/ogg")), "ogg");
    QCOMPARE(extensionForUploadType(std::nullopt), "bin");
    // Files the app names itself: media never keeps an extension that could run.
    const QList<std::tuple<std::optional<QString>, QString, QString>> stored = {
        {QString("holiday.jar"), "video/mp4", "mp4"},
        {QString("setup.EXE"), "image/png", "png"},
        {QString("tune.desktop"), "audio/mpeg", "mp3"},
        {QString("clip.MOV"), "video/mp4", "mov"},
        {QString("clip.mp3"), "video/quicktime", "mov"},
        {QString("clip.webm"), "video/webm", "webm"},
        {QString("odd.sh"), "video/x-flv", "bin"},
        {std::nullopt, "image/jpeg", "jpg"},
        {QString("setup.exe"), "application/octet-stream", "exe"},
    };
    // For media the name's extension survives only when it fits the kind of media: "clip.MOV"
    // stays "mov" under video/mp4, while "clip.mp3" under video/quicktime becomes "mov". A media
    // type with no known extension gives "bin", as "odd.sh" shows. The generic type is not media,
    // so "setup.exe" keeps "exe".
    for (const auto &[name, type, extension] : stored)
        QCOMPARE(storedExtension(name, type), extension);
}

void TstMediaUpload::sizeAndProgressTexts()
{
    using namespace MediaTypes;
    // The unit is picked before rounding: 1048575 bytes is still below one MB, so it is shown in
    // KB and rounds up to "1024 KB". KB are whole numbers (1536 / 1024 = 1.5 gives 2), MB and GB
    // carry one decimal, and a negative count passes through as plain bytes.
    const QList<QPair<qint64, QString>> sizes = {
        {0, "0 B"},          {1023, "1023 B"},       {1024, "1 KB"},
        {1536, "2 KB"},      {1048575, "1024 KB"},   {1048576, "1.0 MB"},
        {1572864, "1.5 MB"}, {1073741824, "1.0 GB"}, {-5, "-5 B"}};
    for (const auto &[bytes, text] : sizes)
        QCOMPARE(formatBytes(bytes), text);
    // Hours appear only from 3600 seconds on, and the minutes are then padded to two digits: 3723
    // = 1 × 3600 + 2 × 60 + 3 gives "1:02:03", while 187 gives "3:07".
    const QList<QPair<qint64, QString>> durations = {{0, "0:00"},        {187, "3:07"},     {75, "1:15"},
                                                     {3599, "59:59"},    {3600, "1:00:00"}, {3723, "1:02:03"},
                                                     {36000, "10:00:00"}};
    for (const auto &[seconds, text] : durations)
        QCOMPARE(formatDuration(seconds), text);
    // An unknown total, passed as 0, leaves just the received amount, since no share can be worked
    // out.
    QCOMPARE(downloadProgressLabel(2048, 0, 0), "2 KB");
    // Receiving more than the announced total would be 200% here; the label stops at 100%.
    QCOMPARE(downloadProgressLabel(2048, 1024, 0), "2 KB / 1 KB · 100%");
    QCOMPARE(downloadProgressLabel(512, 2048, 0), "512 B / 2 KB · 25%");
    // The third argument is the speed in bytes per second. Once it is above zero it takes the
    // place of the percentage.
    QCOMPARE(downloadProgressLabel(512, 2048, 3072), "512 B / 2 KB · 3 KB/s");
}

void TstMediaUpload::targetSizes()
{
    // The longer side is brought down to 2560 and the other follows in proportion: 4000 × 3000
    // scales by 0.64 to 2560 × 1920. Smaller pictures are never enlarged. At 10000 × 3 the height
    // would be 0.768, and it must come out as 1, because an image with a zero side is invalid.
    const QList<QPair<QSize, QSize>> cases = {{{4000, 3000}, {2560, 1920}},
                                              {{3000, 4000}, {1920, 2560}},
                                              {{2560, 1000}, {2560, 1000}},
                                              {{10000, 3}, {2560, 1}},
                                              {{200, 200}, {200, 200}}};
    for (const auto &[in, out] : cases)
        QCOMPARE(PhotoCompression::photoTargetSize(in.width(), in.height(), 2560), out);
}

void TstMediaUpload::animatedWebpTest()
{
    QVERIFY(PhotoCompression::isAnimatedWebp(webpHead(0x02)));
    QVERIFY(!PhotoCompression::isAnimatedWebp(webpHead(0x10))); // transparency only
    // Twenty bytes end just before the flags byte at offset 20, so a cut-off head must answer "not
    // animated" rather than read past its end.
    QVERIFY(!PhotoCompression::isAnimatedWebp(webpHead(0x02).left(20)));
    // 0x12 sets animation and transparency together, so the test must look at the single bit and
    // not compare the whole byte. A file that cannot be opened counts as not animated.
    QVERIFY(PhotoCompression::isAnimatedWebpFile(f->writeBytes("a.webp", webpHead(0x12))));
    QVERIFY(!PhotoCompression::isAnimatedWebpFile(f->dir.filePath("missing.webp")));
}

void TstMediaUpload::photoReEncodedOntoWhiteInPrivateFolders()
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The left half is red and the right half stays fully transparent. The temporary painter is
    // destroyed at the end of this statement, so painting has finished before the image is saved.
    QPainter(&image).fillRect(0, 0, 100, 200, Qt::red);
    QVERIFY(image.save(f->dir.filePath("photo.final.png")));
    QVERIFY(image.save(f->dir.filePath(".png"), "PNG"));

    // The same photo is compressed twice on purpose: both results are named "photo.final.jpg", so
    // only separate folders keep the second from overwriting the first.
    const auto first = runSync(PhotoCompression::compressPhoto(f->dir.filePath("photo.final.png")));
    const auto second = runSync(PhotoCompression::compressPhoto(f->dir.filePath("photo.final.png")));
    const auto dotted = runSync(PhotoCompression::compressPhoto(f->dir.filePath(".png")));
    QVERIFY(first && second && dotted);
    QCOMPARE(QFileInfo(*first).fileName(), "photo.final.jpg");
    // Only the last extension is replaced, and a leading dot does not start one. ".png" is
    // therefore treated as a whole name and gets ".jpg" appended.
    QCOMPARE(QFileInfo(*dotted).fileName(), ".png.jpg");
    QVERIFY(QFileInfo(*first).absolutePath() != QFileInfo(*second).absolutePath());
    QVERIFY(QFileInfo(*first).absolutePath().startsWith(PhotoCompression::compressedPhotosDir()));
    // Only this user may enter the folders that hold the plain photo.
    const QFileInfo folder(QFileInfo(*first).absolutePath());
    // Masks out the group's read bit and the others' read and execute bits; the result must be
    // empty, meaning none of the three is set.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());

    const QImage out(*first, "JPEG");
    QCOMPARE(out.size(), QSize(200, 200));
    // JPEG is lossy, so colours are compared with a margin, and both samples sit in the middle of
    // their half, far from the edge at x = 100 where the colours bleed.
    QVERIFY(qRed(out.pixel(50, 100)) > 230 && qGreen(out.pixel(50, 100)) < 30);
    // JPEG has no alpha channel, and Qt::transparent is black with zero alpha. Merely dropping the
    // alpha would turn this half black, so near-white proves the photo was painted onto white
    // first.
    const QRgb cleared = out.pixel(150, 100);
    QVERIFY(qRed(cleared) > 245 && qGreen(cleared) > 245 && qBlue(cleared) > 245);
    // A file that cannot be decoded gives an empty result, not an exception; the caller decides
    // what to do with the original.
    QVERIFY(!runSync(PhotoCompression::compressPhoto(f->writeBytes("bad.jpg", "not an image"))));
}

void TstMediaUpload::inspectLimits()
{
    // Makes a file of exactly the given length and returns its path. The content is no real photo
    // or PDF, so the outcomes below rest on name and size.
    auto sized = [&](const QString &name, qint64 size) {
        QFile file(f->dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.resize(size); // sparse: no real bytes written
        return file.fileName();
    };
    // Returns the validation message, or an empty string when inspect accepts the file. Other
    // exceptions pass through and fail the test.
    auto failure = [](const QString &path, bool asFile) -> QString {
        try {
            MediaUploader::inspect(path, asFile);
        } catch (const MediaValidationError &e) {
            return e.message();
        }
        return {};
    };
    QCOMPARE(failure(sized("empty.pdf", 0), false), "That file is empty.");
    // The limit itself is still allowed; one byte more is refused in the next check.
    QCOMPARE(failure(sized("limit.jpg", MediaUploader::kPhotoLimit), false), QString());
    QCOMPARE(failure(sized("over.jpg", MediaUploader::kPhotoLimit + 1), false),
             "Photo is too large (max 40.0 MB).");
    // 50 << 20 is 50 MiB, above the photo limit, yet sending as a file lifts that limit. The next
    // call shows that category and type still say image/jpeg, so asFile changes the rules and not
    // the classification.
    QCOMPARE(failure(sized("big.jpg", 50 << 20), true), QString());
    const auto [category, mime] = MediaUploader::inspect(sized("big.jpg", 50 << 20), true);
    QCOMPARE(category, MediaCategory::Image);
    QCOMPARE(mime, "image/jpeg");
    QCOMPARE(MediaUploader::inspect(sized("x.unknownext", 10)).second, "application/octet-stream");
    QCOMPARE(MediaUploader::inspect(sized("x.unknownext", 10)).first, MediaCategory::Document);
}

void TstMediaUpload::singleUploadUpToTwentyMebibytes()
{
    // Exactly at the limit, the last size that still goes up in one PUT; the multipart test covers
    // one byte more.
    const QString path = f->writeFile("exact.bin", MediaUploader::kSingleLimit);
    QList<double> progress;
    MediaUploader uploader(*f->api);
    MediaUploader::Options options;
    options.onProgress = [&](double p) { progress << p; };
    options.asFile = true;
    const Media media = runSync(uploader.upload(path, "application/octet-stream", options));
    QCOMPARE(f->server.requestCount("PUT", "/upload/{id}"), 1);
    QCOMPARE(f->server.requestCount("POST", "/api/v1/media/uploads/multipart"), 0);
    QCOMPARE(media.fileSize, MediaUploader::kSingleLimit);
    QCOMPARE(f->media->stored(media.id).bytes.size(), MediaUploader::kSingleLimit);
    const QJsonObject request = f->media->uploadRequests().constLast();
    QCOMPARE(request.value("file_name").toString(), "exact.bin");
    QCOMPARE(request.value("as_file").toBool(), true);
    QCOMPARE(progress.first(), 0.0);
    QCOMPARE(progress.last(), 1.0);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // The transfer itself fills progress only up to 0.97. The rest is reported after the bytes are
    // up, so 1.0 means the whole upload is finished.
    QVERIFY(progress.contains(0.97));

    // From here on the fake storage refuses the PUT. The uploader must turn that into its own
    // error code and a text fit for the user instead of showing the raw status.
    f->media->putStatus = 500;
    try {
        runSync(uploader.upload(f->writeFile("small.bin", 1000), "application/octet-stream", options));
        QFAIL("a refused PUT must fail");
    } catch (const ApiException &e) {
        QCOMPARE(e.code(), ApiException::kUploadFailed);
        QCOMPARE(e.message(), "Upload failed. Please try again.");
    }
}

void TstMediaUpload::photosGoUpAsJpegAndOthersUnchanged()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(f->dir.filePath("holiday.png")));
    MediaUploader uploader(*f->api);
    auto state = std::make_shared<UploadState>();
    MediaUploader::Options options;
    options.state = state;
    const Media photo = runSync(uploader.upload(f->dir.filePath("holiday.png"), "image/png", options));
    QCOMPARE(photo.mimeType, "image/jpeg");
    QCOMPARE(photo.fileName, QString("holiday.jpg"));
    // The re-encoded JPEG is remembered in the state, so a retry need not compress again. The
    // picture is smaller than the target size and keeps its 64 × 48.
    QVERIFY(state->preparedFile && QImage(*state->preparedFile).size() == QSize(64, 48));
    // FF D8 is the marker every JPEG starts with, so this checks the bytes sent and not just the
    // declared type.
    QVERIFY(f->media->stored(photo.id).bytes.startsWith("\xff\xd8"));
    // Without a state kept for a retry (a wallpaper, a scheduled file) no
    // re-encoded copy outlives the upload; the picked file stays.
    const QStringList kept =
        QDir(PhotoCompression::compressedPhotosDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The one folder left belongs to the state above. The upload without a state must leave this
    // list exactly as it was.
    QCOMPARE(kept.size(), 1);
    const Media once = runSync(uploader.upload(f->dir.filePath("holiday.png"), "image/png"));
    QCOMPARE(once.mimeType, "image/jpeg");
    QCOMPARE(QDir(PhotoCompression::compressedPhotosDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             kept);
    QVERIFY(QFileInfo::exists(f->dir.filePath("holiday.png")));

    // Re-encoding would keep a single frame, so an animated WebP goes up byte for byte. The filler
    // behind the head could not be decoded anyway.
    const QByteArray animated = webpHead(0x02) + QByteArray(100, 'a');
    const Media webp = runSync(uploader.upload(f->writeBytes("anim.webp", animated), "image/webp"));
    QCOMPARE(webp.mimeType, "image/webp");
    QCOMPARE(f->media->stored(webp.id).bytes, animated);

    // A JPEG that cannot be decoded is sent as it stands, since its type is already the wanted
    // one. A HEIC in the same condition is refused below, because it has to be converted to go out
    // as a photo.
    const Media jpeg = runSync(uploader.upload(f->writeBytes("broken.jpg", "not a jpeg"), "image/jpeg"));
    QCOMPARE(f->media->stored(jpeg.id).bytes, QByteArray("not a jpeg"));
    try {
        runSync(uploader.upload(f->writeBytes("broken.heic", "not a heic"), "image/heic"));
        QFAIL("an undecodable HEIC must be refused as a photo");
    } catch (const MediaValidationError &e) {
        QCOMPARE(e.message(), "This photo can't be sent as a photo here. Send it as a file.");
    }

    // The 42 seconds come from the probe set in init(); the file holds no real video.
    const Media video = runSync(uploader.upload(f->writeFile("clip.mp4", 5000), "video/mp4"));
    QCOMPARE(video.durationSeconds, std::optional<qint64>(42));
}

void TstMediaUpload::secretUploadsSendNoNameAndNoReEncoding()
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(f->dir.filePath("secret.png")));
    MediaUploader uploader(*f->api);
    MediaUploader::Options options;
    options.secretChatId = "sc1";
    // Set to a conflicting value on purpose: a secret chat must override it, and the request is
    // expected to say "secret".
    options.purpose = "avatar";
    const Media blob = runSync(uploader.upload(f->dir.filePath("secret.png"), "image/png", options));
    const QJsonObject request = f->media->uploadRequests().constLast();
    // File name and duration would tell the server about the content, so the keys must be missing
    // altogether, not merely empty.
    QVERIFY(!request.contains("file_name"));
    QVERIFY(!request.contains("duration_seconds"));
    QCOMPARE(request.value("purpose").toString(), "secret");
    QCOMPARE(request.value("encrypted").toBool(), true);
    QCOMPARE(request.value("secret_chat_id").toString(), "sc1");
    QCOMPARE(blob.mimeType, "image/png");
}

void TstMediaUpload::multipartSplitsAndCompletesInOrder()
{
    const qint64 size = 25 << 20;
    const QByteArray bytes = MediaFixture::pattern(size);
    const QString path = f->writeBytes("big.bin", bytes);
    f->media->partSize.reset(); // the default of 10 MiB applies
    MediaUploader uploader(*f->api);
    auto state = std::make_shared<UploadState>();
    MediaUploader::Options options;
    options.state = state;
    options.asFile = true;
    const Media media = runSync(uploader.upload(path, "application/octet-stream", options));
    const FakeMedia::Stored &stored = f->media->stored(media.id);
    QCOMPARE(stored.parts.keys(), (QList<int>{1, 2, 3}));
    // 25 MiB at 10 MiB a part gives 10, 10 and 5; only the last part may be shorter.
    QCOMPARE(stored.parts.value(1).size(), 10 << 20);
    QCOMPARE(stored.parts.value(3).size(), 5 << 20);
    QCOMPARE(stored.bytes, bytes);
    // A finished upload clears the state. That matters right below, where the same state object is
    // used again: a leftover id would make the next file try to resume this one.
    QVERIFY(!state->mediaId && !state->partSize);

    // One byte over the limit already goes in parts.
    f->media->partSize = 20 << 20;
    // With parts of 20 MiB the first takes 20971520 bytes and the second the single byte that is
    // left.
    const Media over = runSync(uploader.upload(f->writeFile("over.bin", MediaUploader::kSingleLimit + 1),
                                               "application/octet-stream", options));
    QCOMPARE(f->media->stored(over.id).parts.keys(), (QList<int>{1, 2}));
    QCOMPARE(f->media->stored(over.id).parts.value(2).size(), 1);
}

void TstMediaUpload::multipartResumesFromListedParts()
{
    const qint64 size = 25 << 20;
    const QByteArray bytes = MediaFixture::pattern(size);
    const QString path = f->writeBytes("resume.bin", bytes);
    // An earlier attempt stored parts 1 and 3.
    const QJsonObject ticket = runSync(f->api->requestMultipartUpload({"application/octet-stream", size}));
    const QString id = ticket.value("media_id").toString();
    // Part n starts at (n - 1) × 10 MiB. Part 3 starts at 20 MiB, and mid() cuts it to the
    // remaining 5 MiB.
    for (int part : {1, 3})
        runSync(f->api->putUploadPart(runSync(f->api->multipartPartUrl(id, part)),
                                      bytes.mid(qint64(part - 1) * (10 << 20), 10 << 20)));
    const int putsBefore = f->media->partPutCount();

    auto state = std::make_shared<UploadState>();
    // Filled in by hand the way an interrupted attempt would leave it. The part size has to match
    // the one used above, or the part numbers would stand for other byte ranges.
    state->mediaId = id;
    state->partSize = 10 << 20;
    QList<double> progress;
    MediaUploader::Options options;
    options.state = state;
    options.asFile = true;
    options.onProgress = [&](double p) { progress << p; };
    MediaUploader uploader(*f->api);
    const Media media = runSync(uploader.upload(path, "application/octet-stream", options));
    QCOMPARE(media.id, id);
    // Only part 2 was missing, so resuming costs one PUT. The difference is taken because the two
    // PUTs made above count as well.
    QCOMPARE(f->media->partPutCount() - putsBefore, 1);
    QCOMPARE(f->media->stored(id).bytes, bytes);
    // The second report already includes the stored parts: 15 of 25 MiB is 0.6, times 0.97 gives
    // 0.582. The bar therefore does not start over from nothing.
    QCOMPARE(progress.value(1), double(15 << 20) * 0.97 / double(size));
    const QJsonArray sent = f->server.requests("POST", "/api/v1/media/{id}/multipart/complete")
                                .constLast()
                                .jsonObject()
                                .value("parts")
                                .toArray();
    // Completion must name all the parts in ascending order, including those from the earlier
    // attempt, not just the one sent now.
    QCOMPARE(sent.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent.at(i).toObject().value("part_number").toInt(), i + 1);
}

void TstMediaUpload::forgottenUploadStartsAfreshAndOfflineKeepsState()
{
    const QString path = f->writeFile("again.bin", 21 << 20);
    MediaUploader uploader(*f->api);
    auto state = std::make_shared<UploadState>();
    state->mediaId = "gone";
    state->partSize = 10 << 20;
    MediaUploader::Options options;
    options.state = state;
    options.asFile = true;

    // Offline: the listing gets no answer, the state stays for later.
    f->server.setRouteFault("GET", "/api/v1/media/{id}/multipart/parts", FakeFault::drop());
    try {
        runSync(uploader.upload(path, "application/octet-stream", options));
        QFAIL("no answer must fail the attempt");
    } catch (const ApiException &e) {
        // Status 0 stands for no HTTP answer at all. This is what separates "offline" from "the
        // server no longer knows this upload", and only the latter may discard the state.
        QCOMPARE(e.status(), 0);
    }
    QCOMPARE(state->mediaId, std::optional<QString>("gone"));
    f->server.clearFaults();

    f->media->forgetMultipart = true;
    const Media media = runSync(uploader.upload(path, "application/octet-stream", options));
    QVERIFY(media.id != "gone");
    // The count covers both attempts, so a single request also proves that the offline one did not
    // start a new upload.
    QCOMPARE(f->server.requestCount("POST", "/api/v1/media/uploads/multipart"), 1);
}

void TstMediaUpload::failingPartRetriesThenAborts()
{
    const QString path = f->writeFile("flaky.bin", 21 << 20);
    MediaUploader uploader(*f->api);
    MediaUploader::Options options;
    options.asFile = true;
    f->media->failPart(2, 2);
    const Media media = runSync(uploader.upload(path, "application/octet-stream", options));
    QCOMPARE(f->media->stored(media.id).parts.size(), 3);
    // Three parts plus two retries make five: a retry asks for a new part address and does not
    // reuse the old one.
    QCOMPARE(f->server.requestCount("POST", "/api/v1/media/{id}/multipart/parts/{n}"), 5);

    // Part 1 now fails three times, which uses up all its attempts. The uploader then aborts on
    // the server and forgets the id, so a later try starts clean instead of resuming an aborted
    // upload.
    f->media->failPart(1, 3);
    auto state = std::make_shared<UploadState>();
    options.state = state;
    try {
        runSync(uploader.upload(path, "application/octet-stream", options));
        QFAIL("three failures must end the upload");
    } catch (const ApiException &e) {
        QCOMPARE(e.status(), 500);
        QCOMPARE(e.code(), ApiException::kUploadFailed);
    }
    QCOMPARE(f->media->abortedIds().size(), 1);
    QVERIFY(!state->mediaId);
}

void TstMediaUpload::cancelMidwayAbortsTheUpload()
{
    const QString path = f->writeFile("cancel.bin", 45 << 20);
    MediaUploader uploader(*f->api);
    // 45 MiB in parts of 5 MiB makes nine parts, enough for the cancel to fall between the first
    // and the last.
    f->media->partSize = 5 << 20;
    bool cancelled = false;
    auto state = std::make_shared<UploadState>();
    MediaUploader::Options options;
    options.state = state;
    options.asFile = true;
    options.isCancelled = [&] { return cancelled; };
    // Cancelling from the progress callback makes the moment independent of timing. Passing 0.3
    // takes roughly 0.3 / 0.97 of 45 MiB, about 14 MiB.
    options.onProgress = [&](double p) {
        if (p > 0.3)
            cancelled = true;
    };
    try {
        runSync(uploader.upload(path, "application/octet-stream", options));
        QFAIL("a cancelled upload must fail");
    } catch (const UploadCancelled &e) {
        QCOMPARE(QString::fromUtf8(e.what()), "Upload cancelled");
    }
    QCOMPARE(f->media->abortedIds().size(), 1);
    // Fewer than nine PUTs shows that the remaining parts were really skipped, not sent and then
    // thrown away.
    QVERIFY(f->media->partPutCount() < 9);
    QVERIFY(!state->mediaId);
    QVERIFY(f->media->completedIds().isEmpty());
}

QTEST_MAIN(TstMediaUpload)
#include "tst_media_upload.moc"
