/*
 * Feeds short JSON literals to the record readers and checks what each one makes of missing,
 * blank, fractional and wrongly typed values. A literal goes through json() into fromJson or
 * tryParse; the result is compared field by field, or fails() turns the refusal into a bool.
 * Across the records the same kind of bad value may be replaced by a default, dropped or refused,
 * so each expectation fixes the choice for one field. The reads are independent except for Media,
 * which remembers hashes between reads. The last test leaves JSON for generated ids, outgoing
 * items and a real temporary file.
 */
#include "records/Call.h"
#include "records/CallLogEntry.h"
#include "records/Contact.h"
#include "records/Device.h"
#include "records/DiscoverChannel.h"
#include "records/Gif.h"
#include "records/JsonTypeError.h"
#include "records/LinkPreview.h"
#include "records/Media.h"
#include "records/MessageSticker.h"
#include "records/OutgoingMedia.h"
#include "records/OutgoingText.h"
#include "records/PrivacyExceptions.h"
#include "records/PublicUser.h"
#include "records/QRLoginRequest.h"
#include "records/ServiceInfo.h"
#include "records/SimilarChannel.h"
#include "records/StickerPack.h"
#include "records/Story.h"
#include "records/User.h"
#include "records/Uuid.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// Only JsonTypeError counts as a refusal. Another exception type passes through to the caller, so
// a crash of a different kind can't be mistaken for the expected rejection.
bool fails(const std::function<void()> &read)
{
    try {
        read();
    } catch (const JsonTypeError &) {
        return true;
    }
    return false;
}

JsonValue json(const char *text)
{
    return JsonValue::parse(text);
}

// Only the phone visibility is given, so the other visibilities show their defaults. The link has
// no caption and the minutes carry a fraction, for the checks in ownUserDefaults().
const char *const kUser = R"({"id":"u1","phone_number":"+15550100","display_name":"Ann","created_at":"x",
    "links":[{"url":"https://a.example"}],"repeat_notifications_minutes":2.9,"phone_visibility":"nobody"})";

// The file size is 2^53 + 1, the first whole number a double can't hold: read through a double it
// would come back as 9007199254740992. Width has a fraction, and spoiler is the text "true"
// instead of a boolean.
const char *const kMedia =
    R"({"id":"md1","mime_type":"audio/mpeg","file_size":9007199254740993,"status":"ready",
    "created_at":"2024-01-01T00:00:00Z","sha256":"abc","width":640.7,"spoiler":"true","audio_title":"  ",
    "file_name":"song.mp3","url":"/media/md1","thumbnail_url":"/t/md1","height":480})";

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void publicUsers();
    void ownUserDefaults();
    void smallUserRecords();
    void mediaRecord();
    void trackTitles_data();
    void trackTitles();
    void serviceInfoAndLinkPreview();
    void stickersAndGifs();
    void callsStoriesAndChannels();
    void callOutcomes_data();
    void callOutcomes();
    void entityEquality();
    void uuidsAndOutgoingItems();
};

void TestRecords::publicUsers()
{
    // An empty list and a missing list stay distinct here: [] gives a present but empty value,
    // while leaving links out gives no value at all.
    const PublicUser empty = PublicUser::fromJson(json(R"({"id":"u","links":[],"last_seen_at":"recently"})"));
    QVERIFY(empty.links && empty.links->isEmpty());
    QVERIFY(!empty.lastSeenAt); // not a time: dropped, the user still reads
    QVERIFY(!PublicUser::fromJson(json(R"({"id":"u"})")).links);
    // Wrong types are refused even where unreadable text is tolerated: last_seen_at may be the
    // word "recently", but not the number 5. The same goes for a list element that isn't an object
    // and for a numeric id.
    QVERIFY(fails([] { PublicUser::fromJson(json(R"({"id":"u","last_seen_at":5})")); }));
    QVERIFY(fails([] { PublicUser::fromJson(json(R"({"id":"u","links":["x"]})")); }));
    QVERIFY(fails([] { PublicUser::fromJson(json(R"({"id":5})")); }));

    // The personal channel is read leniently. Plain text, or an object without an id, leaves the
    // user without a channel and throws nothing; an id alone is enough, with a stock name and a
    // count of 0.
    QVERIFY(!PublicUser::fromJson(json(R"({"id":"u","personal_channel":"ch"})")).personalChannel);
    QVERIFY(!PublicUser::fromJson(json(R"({"id":"u","personal_channel":{"name":"x"}})")).personalChannel);
    const auto channel =
        PublicUser::fromJson(json(R"({"id":"u","personal_channel":{"id":"ch"}})")).personalChannel;
    QCOMPARE(channel->name, u"Untitled channel"_s);
    QCOMPARE(channel->subscriberCount, 0);
}

void TestRecords::ownUserDefaults()
{
    const User user = User::fromJson(json(kUser));
    // The fallbacks differ by setting: a missing birthday visibility becomes contacts, a missing
    // last seen visibility becomes everybody.
    QCOMPARE(user.birthdayVisibility, u"contacts"_s);
    QCOMPARE(user.lastSeenVisibility, u"everybody"_s);
    // visibilityOf() takes the short setting name, so "phone" finds what came in as
    // phone_visibility. It returns defaults as well, as the birthday line shows.
    QCOMPARE(user.visibilityOf(u"phone"_s), u"nobody"_s);
    QCOMPARE(user.visibilityOf(u"birthday"_s), u"contacts"_s);
    // Adding or removing a privacy setting changes this count, so the number has to be updated
    // along with the list.
    QCOMPARE(User::privacySettings().size(), 13);
    QVERIFY(!user.badgeIncludeMuted);
    QVERIFY(user.badgeCountMessages);
    // The fraction is cut off, not rounded: 2.9 would otherwise have become 3.
    QCOMPARE(user.repeatNotificationsMinutes, 2);
    QCOMPARE(user.links.first().caption, u""_s);
    // Unlike PublicUser, the own user has a plain list, so missing links read as an empty one.
    QVERIFY(User::fromJson(json(R"({"id":"u","phone_number":"p","created_at":"x"})")).links.isEmpty());
    // Each of these two reads drops one required field: first created_at, then phone_number.
    QVERIFY(fails([] { User::fromJson(json(R"({"id":"u","phone_number":"p"})")); }));
    QVERIFY(fails([] { User::fromJson(json(R"({"id":"u","created_at":"x"})")); }));
    QVERIFY(fails(
        [] { User::fromJson(json(R"({"id":"u","phone_number":"p","created_at":"x","last_seen_at":1})")); }));

    const QJsonObject link = ProfileLink{u"u"_s, u""_s}.toJson();
    // QJsonObject returns its keys sorted, so this order says nothing about the order of
    // insertion. The empty caption must still be written as a key.
    QCOMPARE(link.keys(), QStringList({"caption", "url"}));
    QCOMPARE(link.value(u"caption"_s).toString(), u""_s);
}

void TestRecords::smallUserRecords()
{
    const Device device = Device::fromJson(json(
        R"({"id":"d","platform":"linux","device_name":"Desk","created_at":"x","last_seen_at":"y","is_current":true})"));
    QCOMPARE(device.signedInVia, u"otp"_s);
    // The same fields as above but without is_current: that flag has no default, while the sign-in
    // method does.
    QVERIFY(fails([] {
        Device::fromJson(
            json(R"({"id":"d","platform":"linux","device_name":"x","created_at":"x","last_seen_at":"y"})"));
    }));

    const Contact contact = Contact::fromJson(json(R"({"user":{"id":"u"},"created_at":"x"})"));
    QCOMPARE(contact.source, u"manual"_s);
    // Both user and created_at are absent here, so this shows that the pair can't be missing, not
    // which of the two is refused first.
    QVERIFY(fails([] { Contact::fromJson(json(R"({"display_name":"x"})")); }));

    QVERIFY(PrivacyExceptions::fromJson(json("{}")).isEmpty());
    QVERIFY(!PrivacyExceptions::fromJson(json(R"({"never":[{"id":"u"}]})")).isEmpty());

    // Builds the request from a JsonValue object instead of text. The time has to be readable,
    // because a created_at such as "soon" is refused at the end of this test.
    auto label = [](const char *platform) {
        return QRLoginRequest::fromJson(
                   JsonValue(JsonValue::Object{{u"platform"_s, QString::fromUtf8(platform)},
                                               {u"created_at"_s, u"2024-01-01T00:00:00Z"_s}}))
            .platformLabel();
    };
    QCOMPARE(label("Windows"), u"Windows"_s);
    // Known platforms match in lower case too and get a display name. An unknown one such as "tv"
    // comes back as it was given.
    QCOMPARE(label("windows"), u"Windows"_s);
    QCOMPARE(label("linux"), u"Linux"_s);
    QCOMPARE(label("web"), u"the web"_s);
    QCOMPARE(label("tv"), u"tv"_s);
    const QRLoginRequest defaults =
        QRLoginRequest::fromJson(json(R"({"created_at":"2024-01-01T00:00:00Z"})"));
    QCOMPARE(defaults.deviceName, u"New device"_s);
    QCOMPARE(defaults.platform, u"web"_s);
    QVERIFY(fails([] { QRLoginRequest::fromJson(json(R"({"created_at":"soon"})")); }));
}

void TestRecords::mediaRecord()
{
    const Media media = Media::fromJson(json(kMedia));
    QCOMPARE(media.fileSize, Q_INT64_C(9007199254740993));
    QCOMPARE(media.width, 640);
    // The text "true" is not a boolean, so it reads as false instead of being converted or
    // refused.
    QVERIFY(!media.spoiler);
    QVERIFY(media.isReady() && !media.isRemoved() && !media.isGif());
    // Reading a media record has a side effect: its hash is stored under its id, where hashOf()
    // finds it without the record at hand.
    QCOMPARE(Media::hashOf(u"md1"_s), u"abc"_s);

    // A file size must be written as a whole number. Even 10.0 is refused, although a fractional
    // width is accepted and cut.
    QVERIFY(fails([] {
        Media::fromJson(json(R"({"id":"m","mime_type":"a","file_size":10.0,"status":"r","created_at":"x"})"));
    }));
    // The result is dropped on purpose: the read is done for its side effect. It reuses the id md1
    // with another hash, and the later hash has to replace the earlier one.
    Media::fromJson(
        json(R"({"id":"md1","mime_type":"a","file_size":1,"status":"r","created_at":"x","sha256":"def"})"));
    QCOMPARE(Media::hashOf(u"md1"_s), u"def"_s);
    // For encrypted media the hash is kept neither on the record nor in the lookup, so hashOf()
    // has nothing for this id.
    const Media secret = Media::fromJson(json(
        R"({"id":"enc","mime_type":"a","file_size":1,"status":"r","created_at":"x","sha256":"h","encrypted":true})"));
    QVERIFY(!secret.sha256);
    QVERIFY(!Media::hashOf(u"enc"_s));

    // Removal works on a copy: the addresses go, while the hash and size stay equal to those of
    // the source record. A fresh removal is open to requests, with none made by this user yet.
    const Media removed = media.asRemovedByOwner(true);
    QVERIFY(removed.isRemovedByOwner());
    QVERIFY(!removed.url && !removed.thumbnailUrl && removed.requestsOpen && !removed.requestedByMe);
    QCOMPARE(removed.sha256, media.sha256);
    QCOMPARE(removed.fileSize, media.fileSize);
}

void TestRecords::trackTitles_data()
{
    // The inputs are QVariant so that a row can tell a field that isn't set, an empty QVariant,
    // from one set to an empty string.
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("fileName");
    QTest::addColumn<QString>("expected");
    // The title is trimmed before it is judged, so two spaces count as no title and the file name
    // without its suffix is used instead.
    QTest::newRow("blank title") << QVariant(u"  "_s) << QVariant(u"song.mp3"_s) << "song";
    QTest::newRow("title trimmed") << QVariant(u" Song "_s) << QVariant(u"x.mp3"_s) << "Song";
    // A dot in first place doesn't start a suffix; cutting there would leave an empty title.
    // Otherwise only the part after the last dot goes, as the next row shows.
    QTest::newRow("dot first") << QVariant() << QVariant(u".bashrc"_s) << ".bashrc";
    QTest::newRow("two dots") << QVariant() << QVariant(u"photo.final.jpg"_s) << "photo.final";
    QTest::newRow("no dot") << QVariant() << QVariant(u"README"_s) << "README";
    QTest::newRow("nothing") << QVariant() << QVariant() << "Unknown track";
    QTest::newRow("empty name") << QVariant() << QVariant(u""_s) << "Unknown track";
}

void TestRecords::trackTitles()
{
    QFETCH(QVariant, title);
    QFETCH(QVariant, fileName);
    QFETCH(QString, expected);
    Media media;
    if (!title.isNull())
        media.audioTitle = title.toString();
    // isNull() is true just for the QVariant without a value. The "empty name" row therefore does
    // set fileName, to an empty string, and still has to end at the stock title.
    if (!fileName.isNull())
        media.fileName = fileName.toString();
    QCOMPARE(media.trackTitle(), expected);
}

void TestRecords::serviceInfoAndLinkPreview()
{
    // Elements that aren't text are skipped, so 1 and null vanish and the order of the rest is
    // kept. A numeric action turns into an empty string, yet a numeric title further down is
    // refused.
    const auto info = ServiceInfo::tryParse(json(R"({"target_ids":["a",1,null,"b"],"action":5})"));
    QCOMPARE(info->action, u""_s);
    QCOMPARE(info->actorId, u""_s);
    QCOMPARE(info->targetIds, QStringList({"a", "b"}));
    QVERIFY(!ServiceInfo::tryParse(json("[]")));
    QVERIFY(fails([] { ServiceInfo::tryParse(json(R"({"title":5})")); }));

    // Without an address there is no preview, and this is reported as an empty result, not an
    // error. A bad width on a preview that has an address does throw.
    QVERIFY(!LinkPreview::tryParse(json(R"({"title":"x"})")));
    const auto preview = LinkPreview::tryParse(json(R"({"url":"https://a","image_width":1200.5})"));
    QCOMPARE(preview->imageWidth, 1200);
    const bool wideFails =
        fails([] { LinkPreview::tryParse(json(R"({"url":"https://a","image_width":"wide"})")); });
    QVERIFY(wideFails);
}

void TestRecords::stickersAndGifs()
{
    const char *sticker =
        R"({"id":"s1","pack_id":"p","emoji":"🙂 ","media":{"id":"sm","mime_type":"image/webp",
        "file_size":100,"status":"ready","created_at":"2024-01-01T00:00:00Z","url":"/s","width":512,"height":512}})";
    const Sticker read = Sticker::fromJson(json(sticker));
    QCOMPARE(read.emoji, u"🙂"_s);
    // Takes the JSON written by toJson() and blanks just the emoji, so the only reason for it to
    // be absent afterwards is the trimming of the two spaces.
    QVERIFY(!Sticker::fromJson(JsonValue::fromQt([&] {
                 QJsonObject o = read.toJson();
                 o.insert(u"emoji"_s, u"  "_s);
                 return o;
             }()))
                 .emoji);

    // A round trip: what toJson() writes must be readable by fromJson() and give the same values,
    // including a thumbnail that was absent from the start.
    const Sticker again = Sticker::fromJson(JsonValue::fromQt(read.toJson()));
    QCOMPARE(again.id, read.id);
    QCOMPARE(again.packId, read.packId);
    QCOMPARE(again.emoji, read.emoji);
    QCOMPARE(again.media.url, read.media.url);
    QVERIFY(!again.media.thumbnailUrl);
    QCOMPARE(again.media.width, 512);
    QCOMPARE(again.media.createdAt, read.media.createdAt);
    // QJsonValue::isNull() is false for a missing key, so this demands that the absent thumbnail
    // is written as an explicit null.
    QVERIFY(read.toJson().value(u"media"_s).toObject().value(u"thumbnail_url"_s).isNull());

    // A sticker inside a message is read more leniently: a bad id gives no sticker, and bad media
    // or emoji are just dropped. Without media, asSticker() has nothing to return.
    QVERIFY(!MessageSticker::tryParse(json(R"({"id":5})")));
    const auto textMedia = MessageSticker::tryParse(json(R"({"id":"s","media":"m","emoji":3})"));
    QVERIFY(textMedia && !textMedia->media && !textMedia->emoji && !textMedia->asSticker());
    QCOMPARE(textMedia->packId, u""_s);
    QCOMPARE(MessageSticker::tryParse(json(sticker))->asSticker()->media.id, u"sm"_s);

    // arg() replaces every %1, so the same sticker is listed three times. Repeated ids are not
    // merged: the pack counts three.
    const QString three = u"[%1,%1,%1]"_s.arg(QString::fromUtf8(sticker));
    const StickerPack pack =
        StickerPack::fromJson(JsonValue::parse((u"{\"id\":\"p\",\"stickers\":"_s + three + u"}"_s).toUtf8()),
                              {}, u"https://web.test"_s);
    QCOMPARE(pack.count, 3);
    QCOMPARE(pack.link, u"https://web.test/stickerpack/"_s);
    // A count sent with the pack wins over the length of the list: 10 is kept although three
    // stickers are given. The link ends in the short name, or in a bare slash without one.
    const StickerPack counted = StickerPack::fromJson(
        JsonValue::parse(
            (u"{\"id\":\"p\",\"count\":10,\"short_name\":\"fox\",\"stickers\":"_s + three + u"}"_s).toUtf8()),
        {}, u"https://web.test"_s);
    QCOMPARE(counted.count, 10);
    QCOMPARE(counted.link, u"https://web.test/stickerpack/fox"_s);
    const StickerPack installed = counted.copyWith(true);
    QVERIFY(installed.installed);
    QCOMPARE(installed.count, 10);
    QCOMPARE(installed.stickers.size(), 3);
    // Changing only the installed flag keeps the count of 10, but passing a new list resets the
    // count to that list's length, here 1.
    QCOMPARE(counted.copyWith(std::nullopt, QList<Sticker>{read}).count, 1);
    QVERIFY(fails(
        [] { StickerPack::fromJson(json(R"({"id":"p","stickers":["s"]})"), {}, u"https://web.test"_s); }));

    // An empty MP4 address counts as absent, and so does a numeric one below. The preview falls
    // back to the main address, which is the one that can't be left out.
    const Gif gif = Gif::fromJson(json(R"({"id":"g","url":"https://g/1.gif","mp4_url":"","mp4_size":1.5})"));
    QCOMPARE(gif.previewUrl, u"https://g/1.gif"_s);
    QVERIFY(!gif.mp4Url);
    QVERIFY(!Gif::fromJson(json(R"({"id":"g","url":"u","mp4_url":7})")).mp4Url);
    QVERIFY(fails([] { Gif::fromJson(json(R"({"id":"g"})")); }));
    // The preview address is checked before the address it falls back to.
    try {
        Gif::fromJson(json(R"({"id":"g","preview_url":5})"));
        QFAIL("a GIF without an address was read");
    } catch (const JsonTypeError &bad) {
        QCOMPARE(bad.path(), u"preview_url"_s);
    }
}

void TestRecords::callsStoriesAndChannels()
{
    const Call call =
        Call::fromJson(json(R"({"id":"k","chat_id":"c","initiator_id":"u","type":"video","mode":"group",
        "status":"ringing","started_at":"x","access_token":"t","peer":{"id":"p"}})"));
    QVERIFY(call.isGroup() && call.isVideo());
    QVERIFY(fails([] {
        Call::fromJson(
            json(R"({"id":"k","chat_id":"c","initiator_id":"u","type":"a","mode":"m","status":"s"})"));
    }));

    // With only ids and a time, the entry counts as an outgoing audio call that ended without
    // being connected, hence "No answer". Unlike a user's last seen time, an unreadable start time
    // is refused.
    const CallLogEntry bare =
        CallLogEntry::fromJson(json(R"({"id":"k","chat_id":"c","started_at":"2024-01-01T00:00:00Z"})"));
    QVERIFY(bare.isOutgoing());
    QCOMPARE(bare.type, u"audio"_s);
    QCOMPARE(bare.status, u"ended"_s);
    QCOMPARE(bare.outcome(), u"No answer"_s);
    QVERIFY(fails([] { CallLogEntry::fromJson(json(R"({"id":"k","chat_id":"c","started_at":"then"})")); }));

    const char *story = R"({"id":"s","author":{"id":"u"},"type":"text","created_at":"x","privacy":"all",
        "expires_at":"y","view_count":3})";
    QVERIFY(!Story::fromJson(json(story)).viewed);
    // This differs from the story above only by the missing view_count, so that field is required
    // while viewed defaults to false.
    QVERIFY(fails([] {
        Story::fromJson(json(
            R"({"id":"s","author":{"id":"u"},"type":"text","created_at":"x","privacy":"all","expires_at":"y"})"));
    }));
    // A story without an id and an author is refused for the id, read first.
    try {
        Story::fromJson(
            json(R"({"type":"text","created_at":"x","privacy":"all","expires_at":"y","view_count":3})"));
        QFAIL("a story without an id was read");
    } catch (const JsonTypeError &bad) {
        QCOMPARE(bad.path(), u"id"_s);
    }

    QCOMPARE(SimilarChannel::fromJson(json(R"({"id":"c"})")).name, u"Untitled channel"_s);
    // The two channel records treat 12.0 differently: a similar channel refuses it, a discovered
    // one reads it as 12.
    QVERIFY(fails([] { SimilarChannel::fromJson(json(R"({"id":"c","subscriber_count":12.0})")); }));
    QCOMPARE(
        DiscoverChannel::fromJson(json(R"({"id":"c","name":"n","created_at":"x","subscriber_count":12.0})"))
            .subscriberCount,
        12);
    QVERIFY(fails([] { DiscoverChannel::fromJson(json(R"({"id":"c","created_at":"x"})")); }));
}

void TestRecords::callOutcomes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("outcome");
    // The base has no braces and each extra starts with a comma, so that the pieces join into one
    // valid object in row().
    const QString base = uR"("id":"k","chat_id":"c","started_at":"2024-01-01T00:00:00Z")"_s;
    auto row = [&](const char *name, const QString &extra, const char *outcome) {
        QTest::newRow(name) << u"{"_s + base + extra + u"}"_s << QString::fromUtf8(outcome);
    };
    // The missed status decides before the connected flag is looked at.
    row("missed", uR"(,"status":"missed","connected":true)"_s, "Missed");
    row("declined", uR"(,"status":"declined")"_s, "Declined");
    row("incoming unanswered", uR"(,"direction":"incoming")"_s, "Not answered");
    // A connected call without a duration falls back to its direction.
    row("no duration", uR"(,"direction":"incoming","connected":true)"_s, "Incoming");
    row("59s", uR"(,"connected":true,"duration_seconds":59)"_s, "59s");
    row("60s", uR"(,"connected":true,"duration_seconds":60)"_s, "1m 0s");
    row("3599s", uR"(,"connected":true,"duration_seconds":3599)"_s, "59m 59s");
    row("3600s", uR"(,"connected":true,"duration_seconds":3600)"_s, "1h 0m");
    // The fraction is cut, and 7325 is 2 x 3600 + 2 x 60 + 5. From one hour on the seconds are no
    // longer shown, so the 5 is lost.
    row("7325s", uR"(,"connected":true,"duration_seconds":7325.9)"_s, "2h 2m");
}

void TestRecords::callOutcomes()
{
    QFETCH(QString, entry);
    QFETCH(QString, outcome);
    QCOMPARE(CallLogEntry::fromJson(JsonValue::parse(entry.toUtf8())).outcome(), outcome);
}

void TestRecords::entityEquality()
{
    const TextEntity bold{u"bold"_s, 4090, 20, {}, {}, {}};
    // Equality ignores the language label; the text form is for logs.
    TextEntity pre{u"pre"_s, 0, 3, {}, {}, u"cpp"_s};
    TextEntity other = pre;
    other.language = u"py"_s;
    QCOMPARE(pre, other);
    // Equal entities must hash alike, or a QSet or QHash could hold both. The hash therefore has
    // to ignore the language as well.
    QCOMPARE(qHash(pre), qHash(other));
    QCOMPARE(pre.toString(), u"TextEntity(pre, 0, 3)"_s);
    QCOMPARE(pre.toJson().value(u"language"_s).toString(), u"cpp"_s);
    // An unset address is left out of the JSON altogether, not written as null as a sticker's
    // thumbnail is.
    QVERIFY(!bold.toJson().contains(u"url"_s));
}

void TestRecords::uuidsAndOutgoingItems()
{
    // The fixed 4 is the UUID version, and the digit from 8, 9, a or b that opens the fourth group
    // is the variant. Upper case letters would fail.
    static const QRegularExpression shape(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = uuidV4();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // A set drops duplicates, so one repeated id would make it smaller than the 200 rounds.
    QCOMPARE(seen.size(), 200);

    const OutgoingText first{.chatId = u"c"_s, .body = u"hi"_s};
    const OutgoingText second{.chatId = u"c"_s, .body = u"hi"_s};
    // No client id is passed in, so each new item must get its own. Two messages with the same
    // text in the same chat stay distinguishable.
    QVERIFY(first.clientMessageId != second.clientMessageId);
    QVERIFY(!first.error && !first.waiting);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"clip.mp4"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    OutgoingMedia media{
        .id = u"outgoing-1"_s, .chatId = u"c"_s, .file = path, .category = MediaCategory::Video};
    QCOMPARE(media.fileName(), u"clip.mp4"_s);
    QCOMPARE(media.size(), 1234);
    // The size is looked up on the file at each call, not stored: 1234 bytes before the removal,
    // and 0 without an error once the file is gone.
    QVERIFY(QFile::remove(path));
    QCOMPARE(media.size(), 0);
    QCOMPARE(media.progress, 0.0);

    media.uploadState.mediaId = u"mp"_s;
    media.uploadState.partSize = 10;
    media.uploadState.preparedFile = u"p.jpg"_s;
    // Closing the multipart upload forgets the media id and part size but keeps the prepared file.
    media.uploadState.closeMultipart();
    QVERIFY(!media.uploadState.mediaId && !media.uploadState.partSize);
    QCOMPARE(media.uploadState.preparedFile, u"p.jpg"_s);
}

// Runs without a GUI application, so no display is needed. The moc include has to follow the
// class, since Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
