// What the bubbles of a thread paint, as assistive tools reach it: every
// painted part carries its element key and its action works when pressed
// through the accessibility tree (the reply quote, album tiles, reaction
// chips, a file's download, a code block's copy button, link cards, the
// sender's avatar and a forward's origin), and what is only read (a voice
// note's seek bar and waveform, a picture's blurred stand-in or its file,
// a GIF not here yet); the copy button's size, tooltip,
// clipboard text and confirmation; and a link card's large picture of
// unknown size, which takes its natural height once it loads and no room
// when it cannot.
#include "AnimatedPictures.h"
#include "FakeContents.h"
#include "FakeMedia.h"
#include "PngBytes.h"
#include "ScreenShot.h"
#include "ThreadHarness.h"
#include "core/text/TextClock.h"
#include "features/thread/ScrollToBottomButton.h"
#include "features/thread/bubble/BubbleParts.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "records/JsonValue.h"
#include "services/media/BubbleMedia.h"
#include "services/media/VoiceWaveforms.h"
#include "widgets/access/PaintedPartAccessible.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QStandardPaths>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QToolTip>

using namespace Qt::StringLiterals;

namespace {

QString at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::UTC).toString(Qt::ISODate);
}

// Takes the addresses the app hands to the desktop, so that nothing opens.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// One painted part as the accessibility tree shows it.
struct SeenPart {
    QString key;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QStringList actions;
    int row = -1;
    int part = -1;
};

const QString kCode = u"for lake in ('Blue', 'Green', 'Black'):\n    print(lake)"_s;

struct PartsThread : ThreadHarness {
    FakeMedia media{server};
    FakeServer elsewhere; // pictures of link cards
    FakeConversation elsewhereConv{elsewhere};
    FakeContents pictures{elsewhere, elsewhereConv};
    QString chat;
    QHash<QString, QString> ids; // what a message is → its id

    PartsThread() { elsewhere.listen(); }

    // A picture of the other host under a name of its own: pictures are
    // cached by address across the test's threads, failures included.
    QString picture(const QString &name, QSize size, const QColor &color)
    {
        static int serial = 0;
        pictureNames.insert(name, name + QString::number(++serial));
        return pictures.pictureUrl(pictureNames[name], size, color);
    }
    QString picturePath(const QString &name) const
    {
        return u"/pictures/"_s + pictureNames[name] + u".png"_s;
    }
    QHash<QString, QString> pictureNames;

    QString add(const QString &name, const QString &sender, const QString &body, const QJsonObject &extra)
    {
        const QString id = conv->addMessage(chat, sender, body, extra)["id"].toString();
        ids.insert(name, id);
        return id;
    }
    QJsonObject file(const QString &id, const QByteArray &bytes, const QString &mime, const QString &name,
                     const QJsonObject &more = {})
    {
        QJsonObject json = media.addFile(id, bytes, mime, name);
        for (auto it = more.begin(); it != more.end(); ++it)
            json.insert(it.key(), it.value());
        return json;
    }

    // A weekend in a group: read up to the user's own message, then a reply
    // with reactions, a file, an album, code, a voice note, a video, link
    // cards, a forward and a starred line.
    void fill()
    {
        conv->addUser({"u2", u"Amélie Dubois 🌸"_s, {}, "amelie"});
        conv->addUser({"u3", u"Jonathan Archibald Worthington"_s, {}, "jaw"});
        conv->serveUsers();
        chat = conv->addGroupChat(u"Hiking trip ⛰️"_s, {"u1", "u2", "u3"}, "trip");
        add("hello", "u2", u"Bonjour ! Did you see the photos from the weekend? 😊"_s,
            {{"created_at", at(12, 9, 1)}});
        add("mine", "u1", u"Not yet, send them!"_s, {{"created_at", at(12, 9, 2)}});
        add("reply", "u2", u"Here they come 📸"_s,
            {{"reply_to_message_id", ids["hello"]},
             {"created_at", at(12, 9, 3)},
             {"reactions", QJsonArray{QJsonObject{
                               {"emoji", u"👍"_s}, {"count", 2}, {"user_ids", QJsonArray{"u1", "u3"}}}}}});
        add("pdf", "u2", {},
            {{"type", "document"},
             {"created_at", at(12, 9, 4)},
             {"media", file("d1", QByteArray(125000, 'x'), "application/pdf", "Route and timetable.pdf")}});
        for (int i = 0; i < 3; ++i) {
            const bool video = i == 2;
            const QJsonObject tile = video
                                         ? file("al-v", QByteArray(9000, 'v'), "video/mp4", "descent.mp4",
                                                {{"width", 1280}, {"height", 720}, {"duration_seconds", 41}})
                                         : file(QStringLiteral("al-%1").arg(i),
                                                pngBytes({320, 240}, QColor::fromHsv(200 + i * 40, 120, 200)),
                                                "image/png", {}, {{"width", 1200}, {"height", 900}});
            add(QStringLiteral("tile%1").arg(i), "u2", {},
                {{"type", video ? "video" : "image"},
                 {"album_id", "lakes"},
                 {"media", tile},
                 {"created_at", at(12, 9, 5)}});
        }
        add("code", "u3", kCode,
            {{"created_at", at(12, 9, 6)},
             {"entities",
              QJsonArray{QJsonObject{
                  {"type", "pre"}, {"offset", 0}, {"length", kCode.size()}, {"language", "python"}}}}});
        add("voice", "u2", {},
            {{"type", "audio"},
             {"created_at", at(12, 9, 7)},
             {"media", file("a1", QByteArray(4000, 'a'), "audio/ogg", "lakeside-note.ogg",
                            {{"audio_kind", "voice"}, {"duration_seconds", 14}})}});
        add("video", "u2", u"The descent, sped up"_s,
            {{"type", "video"},
             {"created_at", at(12, 9, 8)},
             {"media", file("v1", QByteArray(9000, 'v'), "video/mp4", "ridge.mp4",
                            {{"width", 1280}, {"height", 720}, {"duration_seconds", 83}})}});
        add("link", "u3", u"Route notes: https://example.org/trails/ridge"_s,
            {{"created_at", at(12, 9, 9)},
             {"link_preview", QJsonObject{{"url", "https://example.org/trails/ridge"},
                                          {"site_name", "Trail Guide"},
                                          {"title", u"The Ridge Trail — a full-day loop"_s},
                                          {"image_url", picture("trail", {1200, 630}, QColor("#15803d"))},
                                          {"image_width", 1200},
                                          {"image_height", 630}}}});
        add("youtube", "u2", u"https://www.youtube.com/watch?v=dQw4w9WgXcQ"_s,
            {{"created_at", at(12, 9, 10)},
             {"link_preview", QJsonObject{{"url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
                                          {"title", u"Crossing the ridge at dawn"_s},
                                          {"image_url", picture("dawn", {480, 360}, QColor("#7c3aed"))}}}});
        add("forward", "u3", u"New release is out — 40% faster start"_s,
            {{"forwarded_from_user_id", "u2"},
             {"forwarded_from_name", u"Amélie Dubois 🌸"_s},
             {"created_at", at(12, 9, 11)}});
        add("emoji", "u3", u"👍"_s, {{"created_at", at(12, 9, 12)}});
        QJsonObject removed =
            file("rm", pngBytes({40, 30}, Qt::gray), "image/png", {}, {{"width", 400}, {"height", 300}});
        removed.insert("status", "removed");
        add("removed", "u2", {}, {{"type", "image"}, {"media", removed}, {"created_at", at(12, 9, 12)}});
        QJsonObject covered =
            file("sp", pngBytes({40, 30}, Qt::darkRed), "image/png", {}, {{"width", 400}, {"height", 300}});
        covered.insert("spoiler", true);
        add("spoiler", "u2", u"How the film ends"_s,
            {{"type", "image"}, {"media", covered}, {"created_at", at(12, 9, 12)}});
        add("thumbReply", "u3", u"That first one is my favourite"_s,
            {{"reply_to_message_id", ids["tile0"]}, {"created_at", at(12, 9, 12)}});
        add("starred", "u2", u"Meet at the station at 7 ⏰"_s,
            {{"starred", true}, {"created_at", at(12, 9, 12)}});
        // A photo and a GIF not here yet, each with the thumbnail its placeholder blurs.
        add("photo", "u2", u"The lake at noon"_s,
            {{"type", "image"},
             {"created_at", at(12, 9, 13)},
             {"media", file("ph", pngBytes({320, 240}, QColor("#0ea5e9")), "image/png", {},
                            {{"width", 1200},
                             {"height", 900},
                             {"thumbnail_url", picture("lake", {40, 30}, QColor("#0ea5e9"))}})}});
        add("gifv", "u3", {},
            {{"type", "video"},
             {"created_at", at(12, 9, 14)},
             {"media", file("gv", QByteArray(6000, 'g'), "video/mp4", "dance.mp4",
                            {{"video_kind", "gif"},
                             {"width", 320},
                             {"height", 240},
                             {"thumbnail_url", picture("dance", {40, 30}, QColor("#f59e0b"))}})}});
        add("round", "u2", {},
            {{"type", "video"},
             {"created_at", at(12, 9, 15)},
             {"media",
              file("rv", QByteArray(5000, 'r'), "video/mp4", "note.mp4",
                   {{"video_kind", "round"}, {"width", 240}, {"height", 240}, {"duration_seconds", 6}})}});
        // An animated GIF picture, here once the test fetches it: it stands still until tapped.
        add("gifImage", "u3", {},
            {{"type", "image"},
             {"created_at", at(12, 9, 16)},
             {"media", file("gi", AnimatedPictures::gif({160, 120}, {Qt::red, Qt::blue}, {10, 10}),
                            "image/gif", "wave.gif", {{"width", 160}, {"height", 120}})}});
    }

    bool openThread()
    {
        if (!start(1000, 900))
            return false;
        // Nothing downloads by itself: the files show their download buttons.
        for (const QString network : {"wifi", "mobile"})
            for (const QString kind : {"photos", "files", "video"})
                settings->setAutoDownloadRule(network, kind, false);
        settings->setAutoplayGifs(false);
        return open(chat) != nullptr;
    }

    // Every painted part of every row, as the list's accessible children show them.
    QList<SeenPart> walk() const
    {
        QList<SeenPart> seen;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view());
        for (int r = 0; r < list->childCount(); ++r) {
            QAccessibleInterface *row = list->child(r);
            for (int p = 0; row && p < row->childCount(); ++p) {
                QAccessibleInterface *part = row->child(p);
                auto *painted = dynamic_cast<PaintedPartAccessible *>(part);
                if (!painted)
                    continue;
                const QAccessibleActionInterface *actions = part->actionInterface();
                seen.append({painted->key(), part->text(QAccessible::Name), part->role(),
                             actions ? actions->actionNames() : QStringList(), r, p});
            }
        }
        return seen;
    }
    static std::optional<SeenPart> find(const QList<SeenPart> &parts, const QString &key)
    {
        for (const SeenPart &part : parts)
            if (part.key == key)
                return part;
        return std::nullopt;
    }
    // Presses a part the way a screen reader does.
    void press(const SeenPart &part) const
    {
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view())->child(part.row);
        QAccessibleInterface *iface = row->child(part.part);
        iface->actionInterface()->doAction(part.actions.value(0));
    }
    // Back to the thread after a press opened a page over it.
    void backToThread() const
    {
        while (navigator->depth() > 1 && navigator->top() != screen)
            navigator->pop();
    }
};

} // namespace

class TestBubbleParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Files a run downloaded stay listed in the account's media index:
        // each run starts without them, as the table expects.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        TextClock::instance().setNow([] { return QDateTime(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC); });
        TextClock::instance().setTimeZone(QTimeZone::utc());
        QDesktopServices::setUrlHandler(u"https"_s, &m_sink, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(u"https"_s);
        AppTheme::instance().apply(Brightness::Light);
    }
    void everyPaintedPartIsKeyedAndActs();
    void codeCopyButtonCopiesByPointerAndReader();
    void largeLinkPictureOfUnknownSizeTakesItsNaturalHeight();
    void renders_data();
    void renders();

private:
    UrlSink m_sink;
};

void TestBubbleParts::everyPaintedPartIsKeyedAndActs()
{
    PartsThread h;
    h.fill();
    QVERIFY(h.openThread());
    MessageBubbleDelegate *delegate = h.screen->delegate();
    // One send the server refuses: its row carries the failure mark.
    h.server.route("POST", "/api/v1/chats/" + h.chat + "/messages",
                   FakeResponse::error(422, "message_rejected", "This message can't be sent."));
    QVERIFY(h.send(u"I'll bring the cake 🎂"_s));
    QTRY_COMPARE(h.model()->index(h.model()->rowCount() - 1).data(TimelineRoles::SendStateRole).toInt(),
                 int(TimelineRoles::SendState::Failed));
    int failedChoices = 0;
    delegate->setChooseFailedAction([&](QWidget *, QPoint, const QString &) -> std::optional<QString> {
        ++failedChoices;
        return u"retry"_s;
    });
    // The voice note here, with the waveform its recording left.
    BubbleMedia *bubbleMedia = delegate->looks().media;
    const Media voice = Media::fromJson(JsonValue::fromQt(h.media.record(u"a1"_s)));
    bubbleMedia->download(voice, h.chat);
    QTRY_VERIFY(bubbleMedia->stateOf(voice).transfer == BubbleMedia::Transfer::Local);
    VoiceWaveforms::instance().remember(*bubbleMedia->index()->pathFor(u"a1"_s), QList<int>(48, 12));
    const Media gifImage = Media::fromJson(JsonValue::fromQt(h.media.record(u"gi"_s)));
    bubbleMedia->download(gifImage, h.chat);
    QTRY_VERIFY(bubbleMedia->stateOf(gifImage).transfer == BubbleMedia::Transfer::Local);
    // The unsent text is keyed by the id the client gave it.
    const QString pending =
        h.model()->index(h.model()->rowCount() - 1).data(TimelineRoles::MessageRole).value<Message>()->id;
    const QList<SeenPart> parts = h.walk();

    // What a press must bring about, checked on the delegate's report (what
    // the screen then does with it has tests of its own).
    enum class Effect {
        None,
        Quote,
        OpenTile,
        Reaction,
        Content,
        Play,
        Link,
        User,
        Forward,
        Copy,
        Reveal,
        Retry
    };
    struct Case {
        QString key;
        QAccessible::Role role;
        QString name; // the part's name, or its start when it ends in "…"
        Effect effect;
        QString messageId; // whose report it is
    };
    const QString tile0 = h.ids["tile0"];
    const QString tile2 = h.ids["tile2"];
    const QList<Case> cases{
        {u"unread-divider"_s, QAccessible::StaticText, u"Unread messages"_s, Effect::None, {}},
        {u"sender-avatar"_s, QAccessible::Button, u"Amélie Dubois 🌸"_s, Effect::User, {}},
        {u"reply-quote-author"_s, QAccessible::StaticText, u"Amélie Dubois 🌸"_s, Effect::None, {}},
        {u"reply-quote"_s, QAccessible::Button, u"Bonjour ! Did you see…"_s, Effect::Quote, h.ids["reply"]},
        {u"reaction-chip-👍"_s, QAccessible::CheckBox, u"👍 …"_s, Effect::Reaction, h.ids["reply"]},
        {u"reaction-face-u3"_s,
         QAccessible::StaticText,
         u"Jonathan Archibald Worthington"_s,
         Effect::None,
         {}},
        {u"document-tile"_s, QAccessible::StaticText, u"Route and timetable.pdf, …"_s, Effect::None, {}},
        {u"document-extension"_s, QAccessible::StaticText, u"PDF"_s, Effect::None, {}},
        {u"document-download"_s, QAccessible::Button, u"Download"_s, Effect::Content, h.ids["pdf"]},
        {u"media-album"_s, QAccessible::StaticText, u"Album, 3 items"_s, Effect::None, {}},
        // The single video comes before the album: the album's viewer fetches the videos beside it.
        {u"video-duration-v1"_s, QAccessible::StaticText, u"1:23"_s, Effect::None, {}},
        {u"media-download-v1"_s, QAccessible::Button, u"Download"_s, Effect::Content, h.ids["video"]},
        {u"album-download-all"_s, QAccessible::Button, u"Download all"_s, Effect::Content, tile0},
        {u"album-tile-"_s + tile0, QAccessible::Button, u"Photo 1 of 3"_s, Effect::OpenTile, tile0},
        {u"album-tile-"_s + tile2, QAccessible::Button, u"Video 3 of 3"_s, Effect::OpenTile, tile2},
        {u"pre-block"_s, QAccessible::StaticText, kCode, Effect::None, {}},
        {u"pre-language"_s, QAccessible::StaticText, u"python"_s, Effect::None, {}},
        {u"pre-copy"_s, QAccessible::Button, u"Copy code"_s, Effect::Copy, {}},
        {u"audio-play-a1"_s, QAccessible::Button, u"Play"_s, Effect::None, {}},
        {u"audio-seek-a1"_s, QAccessible::StaticText, u"Seek bar, 0% played"_s, Effect::None, {}},
        {u"voice-waveform"_s, QAccessible::StaticText, u"Waveform, 0% played"_s, Effect::None, {}},
        {u"audio-time-a1"_s, QAccessible::StaticText, u"0:14"_s, Effect::None, {}},
        {u"audio-unheard-a1"_s, QAccessible::StaticText, u"Not listened"_s, Effect::None, {}},
        {u"link-preview"_s, QAccessible::Button, u"The Ridge Trail — a full-day loop"_s, Effect::Link, {}},
        {u"link-preview-image"_s, QAccessible::StaticText, u"Link picture"_s, Effect::None, {}},
        {u"youtube-preview"_s, QAccessible::Button, u"…"_s, Effect::None, {}},
        {u"youtube-play"_s, QAccessible::Button, u"Play video"_s, Effect::Link, {}},
        {u"forwarded-from"_s, QAccessible::Button, u"…"_s, Effect::Forward, h.ids["forward"]},
        {u"bubble-starred"_s, QAccessible::StaticText, u"Starred"_s, Effect::None, {}},
        {u"big-emoji"_s, QAccessible::StaticText, u"👍"_s, Effect::None, {}},
        {u"media-removed"_s, QAccessible::StaticText, u"Media removed by a moderator"_s, Effect::None, {}},
        {u"reply-thumb"_s, QAccessible::StaticText, u"Photo"_s, Effect::None, {}},
        {u"media-spoiler"_s, QAccessible::Button, u"Show spoiler"_s, Effect::Reveal, h.ids["spoiler"]},
        {u"pending-failed"_s, QAccessible::Button, u"Not sent. Tap for options."_s, Effect::Retry, {}},
        {u"pending-"_s + pending,
         QAccessible::Button,
         u"I'll bring the cake 🎂, not sent"_s,
         Effect::Retry,
         {}},
        {u"round-video"_s, QAccessible::Button, u"Play video message"_s, Effect::Play, h.ids["round"]},
        {u"gif-paused-badge"_s, QAccessible::Button, u"Play GIF"_s, Effect::Play, h.ids["gifImage"]},
        {u"photo-blurred-thumbnail"_s, QAccessible::StaticText, u"Blurred preview"_s, Effect::None, {}},
        {u"gif-video-gv"_s, QAccessible::StaticText, u"GIF, not downloaded"_s, Effect::None, {}},
        // Once downloaded the photo is drawn from its file.
        {u"media-download-ph"_s, QAccessible::Button, u"Download"_s, Effect::Content, h.ids["photo"]},
        {u"local-photo-ph"_s, QAccessible::StaticText, u"Photo"_s, Effect::None, {}},
    };

    QSignalSpy quotes(delegate, &MessageBubbleDelegate::quoteActivated);
    QSignalSpy opens(delegate, &MessageBubbleDelegate::mediaOpenRequested);
    QSignalSpy reactions(delegate, &MessageBubbleDelegate::reactionToggled);
    QSignalSpy contents(delegate, &MessageBubbleDelegate::contentTapped);
    QSignalSpy links(delegate, &MessageBubbleDelegate::linkActivated);
    QSignalSpy users(delegate, &MessageBubbleDelegate::userActivated);
    QSignalSpy forwards(delegate, &MessageBubbleDelegate::forwardOriginActivated);
    QSignalSpy retries(delegate, &MessageBubbleDelegate::retryRequested);
    const auto reports = [&] {
        return quotes.size() + opens.size() + reactions.size() + contents.size() + links.size() +
               users.size() + forwards.size() + retries.size();
    };
    for (const Case &c : cases) {
        // Names of users come with the users, shortly after the thread.
        const auto named = [&](const std::optional<SeenPart> &part) {
            return part && (c.name.endsWith(u"…"_s) ? part->name.startsWith(c.name.chopped(1))
                                                    : part->name == c.name);
        };
        QTRY_VERIFY2(
            named(PartsThread::find(h.walk(), c.key)),
            qPrintable(c.key + u": "_s + PartsThread::find(h.walk(), c.key).value_or(SeenPart()).name));
        const std::optional<SeenPart> part = PartsThread::find(h.walk(), c.key);
        QVERIFY2(part->role == c.role, qPrintable(c.key + u": role "_s + QString::number(part->role)));
        const bool button = c.role == QAccessible::Button || c.role == QAccessible::CheckBox;
        QCOMPARE(part->actions.isEmpty(), !button);
        if (c.effect == Effect::None)
            continue;
        QGuiApplication::clipboard()->clear();
        const qsizetype before = reports();
        h.press(*part);
        switch (c.effect) {
        case Effect::Quote:
            QTRY_COMPARE(quotes.size(), 1);
            QCOMPARE(quotes.last().at(0).toString(), c.messageId);
            QCOMPARE(quotes.last().at(1).toString(), h.ids["hello"]);
            break;
        case Effect::OpenTile:
            QTRY_COMPARE(reports(), before + 1);
            QCOMPARE(opens.last().at(0).value<Message>()->id, c.messageId);
            break;
        case Effect::Reaction:
            QTRY_COMPARE(reactions.size(), 1);
            QCOMPARE(reactions.last().at(0).toString(), c.messageId);
            QCOMPARE(reactions.last().at(1).toString(), u"👍"_s);
            break;
        case Effect::Content: {
            QTRY_COMPARE(reports(), before + 1);
            const ContentTap tap = contents.last().at(0).value<ContentTap>();
            QCOMPARE(tap.message->id, c.messageId);
            // The file comes: its download runs (or is done already).
            BubbleMedia *media = delegate->looks().media;
            const Media file = *tap.message->media;
            QTRY_VERIFY(media->stateOf(file).transfer == BubbleMedia::Transfer::Downloading ||
                        media->stateOf(file).transfer == BubbleMedia::Transfer::Local);
            break;
        }
        case Effect::Play: {
            QTRY_COMPARE(reports(), before + 1);
            const ContentTap tap = contents.last().at(0).value<ContentTap>();
            QCOMPARE(tap.message->id, c.messageId);
            QCOMPARE(tap.action.kind, ContentAction::PlayToggle);
            break;
        }
        case Effect::Link:
            QTRY_COMPARE(reports(), before + 1);
            QVERIFY(links.last().at(0).toUrl().isValid());
            break;
        case Effect::User:
            QTRY_COMPARE(users.size(), 1);
            QCOMPARE(users.last().at(0).toString(), u"u2"_s);
            break;
        case Effect::Forward:
            QTRY_COMPARE(forwards.size(), 1);
            QCOMPARE(forwards.last().at(0).value<Message>()->id, c.messageId);
            break;
        case Effect::Copy:
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), kCode);
            break;
        case Effect::Reveal:
            QTRY_VERIFY(delegate->looks().media->isRevealed(u"sp"_s));
            break;
        case Effect::Retry:
            // Asked through the sheet, for the unsent text.
            QTRY_COMPARE(reports(), before + 1);
            QCOMPARE(failedChoices, retries.size());
            QCOMPARE(retries.last().at(0).toString(), pending);
            break;
        case Effect::None:
            break;
        }
        // One press, one report (a copy is done in place).
        QTest::qWait(20);
        QCOMPARE(reports(), before + (c.effect == Effect::Copy ? 0 : 1));
        h.backToThread();
    }
    // Each album tile is a part of its own; no key is given twice in a row.
    for (int i = 0; i < 3; ++i)
        QVERIFY(PartsThread::find(parts, u"album-tile-"_s + h.ids[QStringLiteral("tile%1").arg(i)]));
    QHash<int, QSet<QString>> keysOfRow;
    for (const SeenPart &part : parts) {
        if (part.key.isEmpty())
            continue;
        QVERIFY2(!keysOfRow[part.row].contains(part.key), qPrintable(part.key));
        keysOfRow[part.row].insert(part.key);
    }
}

void TestBubbleParts::codeCopyButtonCopiesByPointerAndReader()
{
    PartsThread h;
    h.fill();
    QVERIFY(h.openThread());
    const int row = h.model()->rowOf(h.ids["code"]);
    h.view()->scrollTo(h.model()->index(row));
    const RowGeometry g =
        h.screen->delegate()->geometry(h.model()->index(row), h.view()->viewport()->width());
    const auto code = std::find_if(g.layout->pieces.begin(), g.layout->pieces.end(),
                                   [](const TextPiece &piece) { return piece.code; });
    QVERIFY(code != g.layout->pieces.end());
    // A comfortable target, in the header's right corner.
    QVERIFY(code->copyBox.width() >= 28 && code->copyBox.height() >= 28);
    QCOMPARE(code->copyBox.right(), code->box.right());
    QCOMPARE(code->copyBox.top(), code->box.top());
    QVERIFY(code->origin.y() >= code->copyBox.bottom() + 6);
    const QPoint centre =
        (h.view()->visualRect(h.model()->index(row)).topLeft() + g.bubble.topLeft() + code->copyBox.center())
            .toPoint();

    // Hovering names it.
    QHelpEvent help(QEvent::ToolTip, centre, h.view()->viewport()->mapToGlobal(centre));
    QApplication::sendEvent(h.view()->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), u"Copy code"_s);

    // A click copies the code alone, and says so briefly.
    SnackBarHost *snack = SnackBarHost::of(h.screen);
    QVERIFY(snack);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(h.view()->viewport(), Qt::LeftButton, {}, centre);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), kCode);
    QTRY_VERIFY(snack->showing());
    QCOMPARE(snack->currentText(), u"Copied"_s);
    QCOMPARE(snack->width(), SnackBarHost::kBriefWidth);

    // By keyboard: Tab reaches the button within the row and Enter presses it.
    QGuiApplication::clipboard()->clear();
    h.view()->setFocus();
    h.view()->setCurrentIndex(h.model()->index(row));
    const QList<RowPart> parts = PaintedRows::of(h.view())->partsOf(h.model()->index(row));
    const auto copy =
        std::find_if(parts.begin(), parts.end(), [](const RowPart &p) { return p.key == u"pre-copy"_s; });
    QVERIFY(copy != parts.end());
    int buttonsBefore = 0;
    for (auto it = parts.begin(); it != copy; ++it)
        buttonsBefore += it->kind == RowPart::Kind::Button && it->enabled ? 1 : 0;
    for (int i = 0; i <= buttonsBefore; ++i)
        QTest::keyClick(h.view(), Qt::Key_Tab);
    QCOMPARE(PaintedRows::of(h.view())->focusedPart(), int(copy - parts.begin()));
    QTest::keyClick(h.view(), Qt::Key_Return);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), kCode);
}

void TestBubbleParts::largeLinkPictureOfUnknownSizeTakesItsNaturalHeight()
{
    PartsThread h;
    h.conv->addUser({"u2", u"Amélie Dubois 🌸"_s, {}, "amelie"});
    h.chat = h.conv->addDirectChat("u1", "u2", "c1");
    const auto card = [&](const QString &name, const QString &imageUrl) {
        return h.add(name, "u2", u"Look https://example.org/"_s + name,
                     {{"link_preview", QJsonObject{{"url", u"https://example.org/"_s + name},
                                                   {"title", u"A page about "_s + name},
                                                   {"image_url", imageUrl}}}});
    };
    // A wide picture, a tall one (capped), and one that is not there.
    card("wide", h.picture("wide", {800, 200}, QColor("#1d4ed8")));
    card("tall", h.picture("tall", {300, 900}, QColor("#b45309")));
    const QString missing =
        u"/pictures/missing"_s + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".png"_s;
    card("gone", h.elsewhere.origin() + missing);
    h.add("text", "u2", u"No card here"_s, {});
    QVERIFY(h.openThread());
    MessageBubbleDelegate *delegate = h.screen->delegate();
    const auto linkOf = [&](const QString &name) {
        const QModelIndex index = h.model()->index(h.model()->rowOf(h.ids[name]));
        return *delegate->geometry(index, h.view()->viewport()->width()).layout->link;
    };
    const auto rowHeight = [&](const QString &name) {
        return h.view()->visualRect(h.model()->index(h.model()->rowOf(h.ids[name]))).height();
    };
    // Once loaded: the card's width at the picture's own proportions, never taller than 220.
    QTRY_VERIFY(!linkOf("wide").picture.isEmpty());
    const QRectF wide = linkOf("wide").picture;
    QVERIFY2(std::abs(wide.height() - std::round(wide.width() / 4)) <= 1,
             qPrintable(QString::number(wide.height())));
    QTRY_VERIFY(!linkOf("tall").picture.isEmpty());
    QCOMPARE(linkOf("tall").picture.height(), 220.0);
    // The list measured the rows again: each row holds its grown card.
    QTRY_VERIFY(rowHeight("wide") >= linkOf("wide").rect.bottom());
    // The missing one takes no room: its card ends with its text.
    QVERIFY(h.elsewhere.waitForRequests("GET", missing));
    QTest::qWait(50);
    const BubbleLayout::LinkCard gone = linkOf("gone");
    QVERIFY(gone.picture.isEmpty());
    QCOMPARE(gone.rect.height(), linkOf("wide").picture.top() - 4 - linkOf("wide").rect.top());
}

void TestBubbleParts::renders_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("bubble-parts-light") << false;
    QTest::newRow("bubble-parts-dark") << true;
}

void TestBubbleParts::renders()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    PartsThread h;
    h.fill();
    QVERIFY(h.openThread());
    h.window->resize(520, 1400);
    // The link card's picture is fetched once its row shows.
    h.view()->scrollTo(h.model()->index(h.model()->rowOf(h.ids["link"])));
    QVERIFY(h.elsewhere.waitForRequests("GET", h.picturePath("trail")));
    // From the reply down to the code block, then the rest.
    for (const QString &first : {u"reply"_s, u"voice"_s}) {
        h.view()->scrollTo(h.model()->index(h.model()->rowOf(h.ids[first])),
                           QAbstractItemView::PositionAtTop);
        QTest::qWait(200);
        QVERIFY(saveScreenShot(h.window.get(), QTest::currentDataTag() + u"-"_s + first));
    }
    // Scrolled up with unread messages below: the badge on the button.
    h.view()->jumpButton()->setUnread(12);
    h.view()->jumpButton()->show();
    QVERIFY(saveScreenShot(h.view()->jumpButton(), QTest::currentDataTag() + u"-jump"_s));
}

QTEST_MAIN(TestBubbleParts)
#include "tst_bubble_parts.moc"
