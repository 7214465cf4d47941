// Round trips of the cloud drive, sharing link, public share and storage
// endpoints against the fake server: method, path, query, body and headers of
// every operation, and how the answers become records.
#include "core/api/ApiDrive.h"
#include "core/net/ApiCache.h"
#include "net/tst_api_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

using Call = std::function<QCoro::Task<>(ApiService &)>;

// Awaits an operation of whatever result type and drops the value, so operations returning
// listings, links or plain lists all fit the single Call signature. An exception thrown by the
// inner task passes through co_await into the outer one, which is how the failure tests still see
// it.
template <typename T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Turns a lambda returning some Task<T> into a Call. The lambda is copied into the closure
// together with its captured query or update record, so a table row can hold it after the _data
// function's locals are gone. Each invocation starts a fresh operation, so one Call can be run
// twice in a test.
template <typename Op> Call call(Op op)
{
    return [op](ApiService &api) { return discard(op(api)); };
}

// One answer every record of this family accepts.
const QJsonObject kAnyRecord{{"id", "x1"}, {"url", "https://files.example/x1"}, {"unlock_token", "tok"}};

// A media object complete enough to be decoded. The "item with a broken media object" row sends
// one holding only an id and expects a format error, so shortening this helper can break tests
// that have nothing to do with media.
QJsonObject media(const QString &id)
{
    return {{"id", id},
            {"mime_type", "image/png"},
            {"file_size", 10},
            {"status", "ready"},
            {"created_at", "2026-01-01T00:00:00Z"}};
}

} // namespace

// Lets a std::function travel through the QVariant-based columns of QTest::addColumn and QFETCH.
// The macro specializes a Qt template and so has to stand at global scope, outside the unnamed
// namespace that holds the alias.
Q_DECLARE_METATYPE(Call)

class TestApiDrive : public QObject {
    Q_OBJECT

private:
    // Valid only between init() and cleanup(). QtTest calls that pair around every data row as
    // well as every plain test, so routes, recorded requests and an attached cache do not carry
    // over from one row to the next.
    ApiFixture *f = nullptr;

    // Serves one data value for a path pattern and returns the decoded record. The caller's task
    // argument is evaluated before this body runs, so the operation object exists before its route
    // does; the answer matters only once runSync waits for it. Calling again with the same pattern
    // replaces the earlier answer, which several tests use to try a second body.
    template <typename T> T answerTo(const QString &pattern, const QJsonValue &data, QCoro::Task<T> task)
    {
        f->server.route("*", pattern, FakeResponse::data(data));
        return runSync(std::move(task));
    }

private slots:
    void init()
    {
        f = new ApiFixture;
        QVERIFY(f->start());
    }
    void cleanup()
    {
        delete f;
        f = nullptr;
    }

    // Each row gives an operation and the exact bytes expected on the wire. The target includes
    // the encoded query, and the body is compared as text, so the order of parameters and of JSON
    // keys is part of the contract. An empty unlockHeader means the header must be absent, not
    // merely blank.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("unlockHeader");

        // The view is sent even when the caller gives no query, with "all" as its default; the
        // other parameters are left out while unset.
        QTest::newRow("list, defaults")
            << call([](ApiService &a) { return ApiDrive::listDriveItems(a); }) << QByteArray("GET")
            << QByteArray("/api/v1/drive/items?view=all") << QByteArray() << QByteArray();
        // The values hold characters that would otherwise break the query apart: the space becomes
        // "+", "&" becomes %26, "/" becomes %2F and "=" becomes %3D. The view is not set here, so
        // its default still appears, in second place after parent_id.
        DriveListQuery full;
        full.parentId = "f 1";
        full.q = "a&b c";
        full.sort = "name";
        full.order = "asc";
        full.cursor = "c/1=";
        QTest::newRow("list, every parameter in order")
            << call([full](ApiService &a) { return ApiDrive::listDriveItems(a, full); }) << QByteArray("GET")
            << QByteArray(
                   "/api/v1/drive/items?parent_id=f+1&view=all&q=a%26b+c&sort=name&order=asc&cursor=c%2F1%3D")
            << QByteArray() << QByteArray();
        // A search that is set but empty counts as no search, so there is no bare "q=" in the
        // target. The explicit view replaces the default instead of being added to it.
        DriveListQuery emptySearch;
        emptySearch.view = "trash";
        emptySearch.q = "";
        QTest::newRow("list, empty search left out")
            << call([emptySearch](ApiService &a) { return ApiDrive::listDriveItems(a, emptySearch); })
            << QByteArray("GET") << QByteArray("/api/v1/drive/items?view=trash") << QByteArray()
            << QByteArray();
        // With no folder given, the parent_id key is missing altogether instead of being null. The
        // next row shows it appear once a folder is named.
        QTest::newRow("add to top level")
            << call([](ApiService &a) { return ApiDrive::addToDrive(a, "m1"); }) << QByteArray("POST")
            << QByteArray("/api/v1/drive/items") << QByteArray(R"({"media_id":"m1"})") << QByteArray();
        QTest::newRow("add to folder")
            << call([](ApiService &a) { return ApiDrive::addToDrive(a, "m1", "f1"); }) << QByteArray("POST")
            << QByteArray("/api/v1/drive/items") << QByteArray(R"({"media_id":"m1","parent_id":"f1"})")
            << QByteArray();
        QTest::newRow("save from chat")
            << call([](ApiService &a) { return ApiDrive::saveToDrive(a, "m1"); }) << QByteArray("POST")
            << QByteArray("/api/v1/drive/save") << QByteArray(R"({"media_id":"m1"})") << QByteArray();
        QTest::newRow("folder at top")
            << call([](ApiService &a) { return ApiDrive::createDriveFolder(a, "Docs", std::nullopt); })
            << QByteArray("POST") << QByteArray("/api/v1/drive/folders") << QByteArray(R"({"name":"Docs"})")
            << QByteArray();
        QTest::newRow("folder inside")
            << call([](ApiService &a) { return ApiDrive::createDriveFolder(a, "Docs", "f1"); })
            << QByteArray("POST") << QByteArray("/api/v1/drive/folders")
            << QByteArray(R"({"name":"Docs","parent_id":"f1"})") << QByteArray();
        // Both a target folder and the move to the top level are set, to pin which one wins:
        // parent_id goes out as null and "f1" is dropped. The false in starred must still be sent,
        // because a set false differs from a field left unset.
        DriveItemUpdate toRoot;
        toRoot.name = "n";
        toRoot.parentId = "f1";
        toRoot.moveToRoot = true;
        toRoot.starred = false;
        QTest::newRow("update, move to root wins over parent")
            << call([toRoot](ApiService &a) { return ApiDrive::updateDriveItem(a, "i1", toRoot); })
            << QByteArray("PATCH") << QByteArray("/api/v1/drive/items/i1")
            << QByteArray(R"({"name":"n","parent_id":null,"starred":false})") << QByteArray();
        // Only the field that was set reaches the body, so a move cannot overwrite the name or the
        // star with defaults.
        DriveItemUpdate move;
        move.parentId = "f2";
        QTest::newRow("update, move")
            << call([move](ApiService &a) { return ApiDrive::updateDriveItem(a, "i1", move); })
            << QByteArray("PATCH") << QByteArray("/api/v1/drive/items/i1")
            << QByteArray(R"({"parent_id":"f2"})") << QByteArray();
        // An update without fields still sends an empty JSON object, unlike the trash and restore
        // rows below, whose POST has no body at all.
        QTest::newRow("update, nothing")
            << call([](ApiService &a) { return ApiDrive::updateDriveItem(a, "i1", {}); })
            << QByteArray("PATCH") << QByteArray("/api/v1/drive/items/i1") << QByteArray("{}")
            << QByteArray();
        QTest::newRow("trash") << call([](ApiService &a) { return ApiDrive::trashDriveItem(a, "i1"); })
                               << QByteArray("POST") << QByteArray("/api/v1/drive/items/i1/trash")
                               << QByteArray() << QByteArray();
        QTest::newRow("restore") << call([](ApiService &a) { return ApiDrive::restoreDriveItem(a, "i1"); })
                                 << QByteArray("POST") << QByteArray("/api/v1/drive/items/i1/restore")
                                 << QByteArray() << QByteArray();
        QTest::newRow("empty trash") << call([](ApiService &a) { return ApiDrive::emptyDriveTrash(a); })
                                     << QByteArray("DELETE") << QByteArray("/api/v1/drive/trash")
                                     << QByteArray() << QByteArray();
        QTest::newRow("shared with me")
            << call([](ApiService &a) { return ApiDrive::listSharedWithMe(a, std::nullopt); })
            << QByteArray("GET") << QByteArray("/api/v1/drive/shared-with-me") << QByteArray()
            << QByteArray();
        // A literal "+" in a cursor has to become %2B. Left as it is, it would be read back as a
        // space under the same encoding that writes spaces as "+", and the page would be looked up
        // with a different cursor.
        QTest::newRow("shared with me, next page")
            << call([](ApiService &a) { return ApiDrive::listSharedWithMe(a, "p+2"); }) << QByteArray("GET")
            << QByteArray("/api/v1/drive/shared-with-me?cursor=p%2B2") << QByteArray() << QByteArray();
        // The arguments run direction, category, cursor, search, while the query puts the search
        // before the cursor. Swapping the last two arguments would still compile, and this row is
        // what would notice.
        QTest::newRow("chat files") << call([](ApiService &a) {
            return ApiDrive::listChatFiles(a, "sent", std::nullopt, "c1", "x y");
        }) << QByteArray("GET") << QByteArray("/api/v1/drive/chat-files?direction=sent&q=x+y&cursor=c1")
                                    << QByteArray() << QByteArray();
        // The category follows the direction, and the empty search is left out here just as in the
        // drive listing.
        QTest::newRow("chat files, category") << call([](ApiService &a) {
            return ApiDrive::listChatFiles(a, "received", "photos", std::nullopt, "");
        }) << QByteArray("GET") << QByteArray("/api/v1/drive/chat-files?direction=received&category=photos")
                                              << QByteArray() << QByteArray();
        QTest::newRow("item links") << call([](ApiService &a) { return ApiDrive::listItemLinks(a, "i1"); })
                                    << QByteArray("GET") << QByteArray("/api/v1/drive/items/i1/links")
                                    << QByteArray() << QByteArray();
        QTest::newRow("my links") << call([](ApiService &a) { return ApiDrive::listMyLinks(a); })
                                  << QByteArray("GET") << QByteArray("/api/v1/drive/links") << QByteArray()
                                  << QByteArray();
        QTest::newRow("my links, next page")
            << call([](ApiService &a) { return ApiDrive::listMyLinks(a, "c2"); }) << QByteArray("GET")
            << QByteArray("/api/v1/drive/links?cursor=c2") << QByteArray() << QByteArray();
        // An open link without end or password sends the access key alone; neither missing option
        // is written as null.
        QTest::newRow("create link, open") << call([](ApiService &a) {
            return ApiDrive::createShareLink(a, "i1", LinkAccess::Anyone, std::nullopt, std::nullopt);
        }) << QByteArray("POST") << QByteArray("/api/v1/drive/items/i1/links")
                                           << QByteArray(R"({"access":"anyone"})") << QByteArray();
        // An end time in another zone goes out as the same instant in UTC.
        const QDateTime inBerlin(QDate(2027, 1, 2), QTime(5, 4, 5), Qt::OffsetFromUTC, 7200);
        // 05:04:05 at an offset of 7200 seconds is 03:04:05 UTC, written with milliseconds and a
        // "Z". The password stands before expires_at, an order that a plain QJsonObject would not
        // give, since it sorts its keys. Building the body that way would therefore fail this byte
        // comparison.
        QTest::newRow("create link, password and end")
            << call([inBerlin](ApiService &a) {
                   return ApiDrive::createShareLink(a, "i1", LinkAccess::Password, inBerlin, "pw");
               })
            << QByteArray("POST") << QByteArray("/api/v1/drive/items/i1/links")
            << QByteArray(R"({"access":"password","password":"pw",)"
                          R"("expires_at":"2027-01-02T03:04:05.000Z"})")
            << QByteArray();
        // An end time and the request to clear it are set together, and clearing wins. The null is
        // meaningful: a missing expires_at key says nothing about the end time, as the rows that
        // set other fields show.
        ShareLinkUpdate clear;
        clear.expiresAt = inBerlin;
        clear.clearExpiry = true;
        QTest::newRow("update link, clear expiry wins")
            << call([clear](ApiService &a) { return ApiDrive::updateShareLink(a, "l1", clear); })
            << QByteArray("PATCH") << QByteArray("/api/v1/drive/links/l1")
            << QByteArray(R"({"expires_at":null})") << QByteArray();
        // Sets the four values together to fix their order: access, password, expires_at,
        // disabled. A false in disabled is sent too, since it is the value that turns a link back
        // on.
        ShareLinkUpdate every;
        every.access = LinkAccess::Approved;
        every.password = "new";
        every.expiresAt = inBerlin;
        every.disabled = false;
        QTest::newRow("update link, every key in order")
            << call([every](ApiService &a) { return ApiDrive::updateShareLink(a, "l1", every); })
            << QByteArray("PATCH") << QByteArray("/api/v1/drive/links/l1")
            << QByteArray(R"({"access":"approved","password":"new","expires_at":"2027-01-02T03:04:05.000Z",)"
                          R"("disabled":false})")
            << QByteArray();
        QTest::newRow("delete link") << call([](ApiService &a) { return ApiDrive::deleteShareLink(a, "l1"); })
                                     << QByteArray("DELETE") << QByteArray("/api/v1/drive/links/l1")
                                     << QByteArray() << QByteArray();
        // Without a status argument the call asks for pending requests. accessRequestsAndStatus()
        // covers the case where the caller names another status.
        QTest::newRow("access requests")
            << call([](ApiService &a) { return ApiDrive::listAccessRequests(a); }) << QByteArray("GET")
            << QByteArray("/api/v1/drive/access-requests?status=pending") << QByteArray() << QByteArray();
        // The boolean picks the last path segment, approve or decline, and the request carries no
        // body. The next row checks the other branch.
        QTest::newRow("approve") << call([](ApiService &a) {
            return ApiDrive::decideAccessRequest(a, "r1", true);
        }) << QByteArray("POST") << QByteArray("/api/v1/drive/access-requests/r1/approve")
                                 << QByteArray() << QByteArray();
        QTest::newRow("decline") << call([](ApiService &a) {
            return ApiDrive::decideAccessRequest(a, "r1", false);
        }) << QByteArray("POST") << QByteArray("/api/v1/drive/access-requests/r1/decline")
                                 << QByteArray() << QByteArray();
        // A link code comes from anyone's link: a "/" in it stays inside its segment.
        QTest::newRow("public share")
            << call([](ApiService &a) { return ApiDrive::getPublicShare(a, "a/b"); }) << QByteArray("GET")
            << QByteArray("/api/v1/s/a%2Fb") << QByteArray() << QByteArray();
        // The arguments are code, cursor, folder and unlock token, but folder_id precedes cursor
        // in the query. The token travels in the X-Unlock-Token header and stays out of the
        // target.
        QTest::newRow("public share, folder page unlocked")
            << call([](ApiService &a) { return ApiDrive::getPublicShare(a, "a/b", "c 1", "f1", "tok"); })
            << QByteArray("GET") << QByteArray("/api/v1/s/a%2Fb?folder_id=f1&cursor=c+1") << QByteArray()
            << QByteArray("tok");
        QTest::newRow("unlock") << call([](ApiService &a) { return ApiDrive::unlockShare(a, "a/b", "pw"); })
                                << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/unlock")
                                << QByteArray(R"({"password":"pw"})") << QByteArray();
        QTest::newRow("ask for access")
            << call([](ApiService &a) { return ApiDrive::requestShareAccess(a, "a/b"); })
            << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/access") << QByteArray() << QByteArray();
        // Here the missing item and ticket are sent as explicit nulls, in contrast to the drive
        // calls above that leave out what is unset. With no token there is no unlock header.
        QTest::newRow("download, shared item, no token") << call([](ApiService &a) {
            return ApiDrive::shareDownloadUrl(a, "a/b", std::nullopt, std::nullopt, std::nullopt);
        }) << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/download")
                                                         << QByteArray(R"({"item_id":null,"ticket":null})")
                                                         << QByteArray();
        QTest::newRow("download, unlocked")
            << call([](ApiService &a) { return ApiDrive::shareDownloadUrl(a, "a/b", "i2", "t9", "tok"); })
            << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/download")
            << QByteArray(R"({"item_id":"i2","ticket":"t9"})") << QByteArray("tok");
        // Saving from a share uses the same endpoint as saving from a chat and is told apart by
        // its body. The code is a JSON string here, so its "/" stays unescaped. A missing item_id
        // is sent as null, while a missing unlock token is left out.
        QTest::newRow("save shared item") << call([](ApiService &a) {
            return ApiDrive::saveSharedToDrive(a, "a/b", std::nullopt, std::nullopt);
        }) << QByteArray("POST") << QByteArray("/api/v1/drive/save")
                                          << QByteArray(R"({"code":"a/b","item_id":null})") << QByteArray();
        // For this one operation the unlock token goes into the body. The last column is empty, so
        // the test also fails if the token is sent as a header too.
        QTest::newRow("save from folder, unlocked")
            << call([](ApiService &a) { return ApiDrive::saveSharedToDrive(a, "a/b", "i2", "tok"); })
            << QByteArray("POST") << QByteArray("/api/v1/drive/save")
            << QByteArray(R"({"code":"a/b","item_id":"i2","unlock_token":"tok"})") << QByteArray();
        // Empty details drop the key. The next row shows that the check is for emptiness only: a
        // single space is not trimmed and is sent as given.
        QTest::newRow("report, empty details")
            << call([](ApiService &a) { return ApiDrive::reportShare(a, "a/b", "spam", QString()); })
            << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/report")
            << QByteArray(R"({"reason_code":"spam"})") << QByteArray();
        QTest::newRow("report, blank details kept")
            << call([](ApiService &a) { return ApiDrive::reportShare(a, "a/b", "other", " "); })
            << QByteArray("POST") << QByteArray("/api/v1/s/a%2Fb/report")
            << QByteArray(R"({"reason_code":"other","details":" "})") << QByteArray();
        QTest::newRow("storage usage")
            << call([](ApiService &a) { return ApiDrive::getStorageUsage(a); }) << QByteArray("GET")
            << QByteArray("/api/v1/storage/usage") << QByteArray() << QByteArray();
    }
    void requestsOnTheWire()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, unlockHeader);
        // One wide route answers whatever the row calls. The record satisfies the operations that
        // insist on an id, a url or an unlock token, and list operations read the lists missing
        // from it as empty, so no row fails on decoding before its request is checked.
        f->server.route("*", "/api/v1/*", FakeResponse::data(kAnyRecord));
        runSync(op(*f->api));
        const FakeRequest sent = f->server.lastRequest();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        // Comparing the value alone would not tell a missing header from an empty one, since both
        // read as an empty byte array. Presence is therefore checked separately.
        QCOMPARE(sent.hasHeader("X-Unlock-Token"), !unlockHeader.isEmpty());
        QCOMPARE(sent.header("X-Unlock-Token"), unlockHeader);
        // Checked for every row, so the public share operations are covered too: they send the
        // account's token alongside any unlock token.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer a1"));
    }

    void dotCodesNeverLeaveTheirEndpoint()
    {
        // "/api/v1/s/.." would reach "/api/v1/": refused before anything is sent.
        f->server.route("*", "/api/v1/*", FakeResponse::data(kAnyRecord));
        // Percent-encoding leaves dots as they are, so escaping alone cannot keep ".." inside its
        // segment. The route above would answer successfully, so a request that did go out would
        // make this failure check fail.
        const auto error = ApiFixture::failure(ApiDrive::getPublicShare(*f->api, ".."));
        QVERIFY(error);
        // Status 0 means that the error did not come from an HTTP answer; the empty request list
        // confirms that nothing reached the server.
        QCOMPARE(error->status(), 0);
        QVERIFY(f->server.requests().isEmpty());
    }

    // Feeds three items through one listing: a regular folder, one with missing and wrongly typed
    // members, and one whose kind differs only in case. Only the id is indispensable; other odd
    // members fall back to defaults instead of failing the page.
    void listingDecodesItemsAndPath()
    {
        const QJsonArray items{
            QJsonObject{{"id", "a"},
                        {"kind", "folder"},
                        {"name", "Docs"},
                        {"child_count", 3},
                        {"updated_at", "2026-05-01T10:00:00Z"},
                        {"created_at", "2026-04-01T10:00:00Z"}},
            // Missing kind, a text media, a fractional size, null counts, a text "true".
            QJsonObject{{"id", "b"},
                        {"media", "m"},
                        {"size", 12.9},
                        {"child_count", QJsonValue::Null},
                        {"link_count", QJsonValue::Null},
                        {"starred", "true"},
                        {"parent_id", "a"}},
            QJsonObject{{"id", "c"},
                        {"kind", "Folder"},
                        {"media", media("m3")},
                        {"in_chats", true},
                        {"starred", true},
                        {"trashed_at", "2026-05-02T00:00:00Z"},
                        {"link_count", 2}},
        };
        const DriveListing listing =
            answerTo("/api/v1/drive/items",
                     QJsonObject{{"items", items},
                                 {"next_cursor", "n1"},
                                 {"path", QJsonArray{QJsonObject{{"id", "root"}, {"name", "My drive"}},
                                                     QJsonObject{{"id", "a"}}}}},
                     ApiDrive::listDriveItems(*f->api));
        QCOMPARE(listing.items.size(), 3);
        const DriveItem &folder = listing.items[0];
        QVERIFY(folder.isFolder);
        QCOMPARE(folder.name, "Docs");
        QCOMPARE(folder.childCount, std::optional<qint64>(3));
        QCOMPARE(folder.updatedAt, "2026-05-01T10:00:00Z");
        const DriveItem &file = listing.items[1];
        QVERIFY(!file.isFolder);
        QVERIFY(!file.media);
        // Fractions are cut, not rounded: 12.9 reads as 12.
        QCOMPARE(file.size, 12);
        // The two null counts read differently. childCount is optional and stays empty, so
        // "unknown" can be told from zero, while linkCount is a plain number and becomes 0.
        QVERIFY(!file.childCount);
        QCOMPARE(file.linkCount, 0);
        // The text "true" is not a JSON boolean, so it reads as false instead of being converted.
        QVERIFY(!file.starred);
        QCOMPARE(file.parentId, QString("a"));
        QCOMPARE(file.name, QString());
        QCOMPARE(file.updatedAt, QString());
        const DriveItem &other = listing.items[2];
        // Kinds are matched with exact case: "Folder" is not "folder", and such an item is treated
        // as a file.
        QVERIFY(!other.isFolder);
        QCOMPARE(other.media->id, "m3");
        QVERIFY(other.inChats && other.starred);
        QCOMPARE(other.trashedAt, QString("2026-05-02T00:00:00Z"));
        QCOMPARE(other.linkCount, 2);
        QCOMPARE(listing.nextCursor, QString("n1"));
        // A crumb without a name is kept with an empty one, so the path does not lose a level.
        QCOMPARE(listing.path, (QList<PathCrumb>{{"root", "My drive"}, {"a", ""}}));

        // An object with no members is a valid empty page. Only the container must be right: the
        // malformed rows below show that an array in the place of this object is an error.
        const DriveListing empty =
            answerTo("/api/v1/drive/items", QJsonObject{}, ApiDrive::listDriveItems(*f->api));
        QVERIFY(empty.items.isEmpty() && empty.path.isEmpty() && !empty.nextCursor);
    }

    // Each row pairs an operation with data it must refuse. Taken with the decoding tests, the
    // rows mark the line between members that may be missing or odd and those without which a
    // record is useless, such as an id, a url or a token.
    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QJsonValue>("data");
        const Call list = call([](ApiService &a) { return ApiDrive::listDriveItems(a); });
        // The first item is fine and the second has no id. The whole page fails; the bad entry is
        // not silently skipped.
        QTest::newRow("listing item without id")
            << list
            << QJsonValue(
                   QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"name", "b"}}}}});
        QTest::newRow("listing item not an object")
            << list << QJsonValue(QJsonObject{{"items", QJsonArray{1}}});
        QTest::newRow("listing not an object") << list << QJsonValue(QJsonArray{});
        // A numeric id is refused, not turned into the text "7".
        QTest::newRow("item with numeric id")
            << call([](ApiService &a) { return ApiDrive::saveToDrive(a, "m1"); })
            << QJsonValue(QJsonObject{{"id", 7}});
        // A media member that is an object must decode completely. Compare
        // listingDecodesItemsAndPath(), where a media member holding plain text simply reads as no
        // media.
        QTest::newRow("item with a broken media object")
            << call([](ApiService &a) { return ApiDrive::saveToDrive(a, "m1"); })
            << QJsonValue(QJsonObject{{"id", "i"}, {"media", QJsonObject{{"id", "m"}}}});
        QTest::newRow("unlock without token")
            << call([](ApiService &a) { return ApiDrive::unlockShare(a, "c", "p"); })
            << QJsonValue(QJsonObject{{"ok", true}});
        QTest::newRow("download without url") << call([](ApiService &a) {
            return ApiDrive::shareDownloadUrl(a, "c", std::nullopt, std::nullopt, std::nullopt);
        }) << QJsonValue(QJsonObject{{"url", QJsonValue::Null}});
        // A links member of the wrong type is an error, although a missing one reads as an empty
        // list in linksAndTheirState().
        QTest::newRow("links not a list")
            << call([](ApiService &a) { return ApiDrive::listItemLinks(a, "i"); })
            << QJsonValue(QJsonObject{{"links", "x"}});
        QTest::newRow("link without id")
            << call([](ApiService &a) { return ApiDrive::listMyLinks(a); })
            << QJsonValue(QJsonObject{{"links", QJsonArray{QJsonObject{{"url", "u"}}}}});
        // The item is the required half of a shared entry. An entry with an item but no link is
        // accepted in sharedWithMeAndChatFiles().
        QTest::newRow("shared entry without item")
            << call([](ApiService &a) { return ApiDrive::listSharedWithMe(a, std::nullopt); })
            << QJsonValue(QJsonObject{{"items", QJsonArray{QJsonObject{{"link", QJsonObject{}}}}}});
        QTest::newRow("chat file without chat")
            << call([](ApiService &a) { return ApiDrive::listChatFiles(a, "sent", {}, {}, {}); })
            << QJsonValue(QJsonObject{
                   {"files", QJsonArray{QJsonObject{{"media", media("m")}, {"message_id", "x"}}}}});
        // Text in place of a figure is refused, while a missing figure reads as 0. Treating "12"
        // as 0 would show a wrong usage without any sign of trouble.
        QTest::newRow("usage with text figures")
            << call([](ApiService &a) { return ApiDrive::getStorageUsage(a); })
            << QJsonValue(QJsonObject{{"used", "12"}});
        QTest::newRow("decided request without id")
            << call([](ApiService &a) { return ApiDrive::decideAccessRequest(a, "r", true); })
            << QJsonValue(QJsonObject{{"status", "approved"}});
        // Undefined is a marker for the test body, which then sends an answer without a data
        // member.
        QTest::newRow("no data") << call([](ApiService &a) { return ApiDrive::restoreDriveItem(a, "i"); })
                                 << QJsonValue(QJsonValue::Undefined);
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(Call, op);
        QFETCH(QJsonValue, data);
        // Undefined cannot be written as a JSON value, so that row is served an empty object as
        // its body instead of an envelope around data.
        const FakeResponse answer =
            data.isUndefined() ? FakeResponse::json(QJsonObject{}) : FakeResponse::data(data);
        f->server.route("*", "/api/v1/*", answer);
        QCOMPARE(ApiFixture::failureCode(op(*f->api)), ApiException::kInvalidResponse);
    }

    // The listing pages read their body themselves: whatever is no JSON
    // envelope is a format error, and refusals read as on every endpoint.
    void pageBodiesThatAreNoEnvelope_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("body");
        // These three operations share a reader for their bodies, so each is crossed with the same
        // broken bodies below.
        const QList<QPair<const char *, Call>> pages{
            {"listing", call([](ApiService &a) { return ApiDrive::listDriveItems(a); })},
            {"shared with me",
             call([](ApiService &a) { return ApiDrive::listSharedWithMe(a, std::nullopt); })},
            {"chat files",
             call([](ApiService &a) { return ApiDrive::listChatFiles(a, "sent", {}, {}, {}); })},
        };
        // "cut short" breaks off after an item id that is already readable, so a reader that hands
        // out what it has parsed so far would be caught. "text after" holds a complete envelope
        // followed by a stray character, which catches one that stops at the closing brace.
        const QList<QPair<const char *, QByteArray>> bodies{
            {"html", "<html>busy</html>"},      {"cut short", R"({"data":{"items":[{"id":"a")"},
            {"a list", R"([{"data":{}}])"},     {"data a list", R"({"data":[]})"},
            {"no data", R"({"meta":{}})"},      {"empty", ""},
            {"text after", R"({"data":{}} x)"},
        };
        // Three pages times seven bodies give 21 rows, named like "listing, html", so a failure
        // points at both the endpoint and the body.
        for (const auto &[page, op] : pages)
            for (const auto &[name, body] : bodies)
                QTest::addRow("%s, %s", page, name) << op << body;
    }
    void pageBodiesThatAreNoEnvelope()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, body);
        // The status is 200 on purpose: only the body can cause the failure, not the handling of
        // refused requests.
        f->server.route("GET", "/api/v1/drive/*", FakeResponse::raw(200, body));
        QCOMPARE(ApiFixture::failureCode(op(*f->api)), ApiException::kInvalidResponse);

        // Replaces the route and runs the same operation again. The error body must be read into
        // status, code and message even though these pages do not use the common path for
        // successful answers.
        f->server.route("GET", "/api/v1/drive/*", FakeResponse::error(403, "not_allowed", "Not yours"));
        const auto refused = ApiFixture::failure(op(*f->api));
        QVERIFY(refused);
        QCOMPARE(refused->status(), 403);
        QCOMPARE(refused->code(), "not_allowed");
        QCOMPARE(refused->message(), "Not yours");
    }

    void refusalsReachTheCallerUnchanged()
    {
        // The error carries extra details next to its code, and the caller must get them intact,
        // since the used and limit figures are found only there.
        f->server.route("POST", "/api/v1/drive/items",
                        FakeResponse::error(507, "storage_full", "No room left", {},
                                            QJsonObject{{"used", 10}, {"limit", 10}}));
        const auto full = ApiFixture::failure(ApiDrive::addToDrive(*f->api, "m1"));
        QVERIFY(full);
        QCOMPARE(full->status(), 507);
        QCOMPARE(full->code(), "storage_full");
        QCOMPARE(full->message(), "No room left");
        QCOMPARE(full->details()->value("limit").toInt(), 10);

        // The last argument is the retry time. It is handed to the caller with the error, and the
        // count below checks that the client did not act on it by itself.
        f->server.route("POST", "/api/v1/s/{code}/download",
                        FakeResponse::error(429, "wait_required", "Wait", {}, QJsonValue::Undefined, 7));
        const auto wait = ApiFixture::failure(ApiDrive::shareDownloadUrl(*f->api, "c", {}, "t", {}));
        QVERIFY(wait);
        QCOMPARE(wait->code(), "wait_required");
        QVERIFY(wait->retryAfter());
        // Exactly one request: a refused download is not repeated automatically, even though the
        // answer says when to try again.
        QCOMPARE(f->server.requestCount("POST", "/api/v1/s/{code}/download"), 1);
    }

    // Checks link decoding together with the derived states. The end times lie in 2020 and 2999,
    // so the results do not hang on the day the test is run, although expiry is measured against
    // the clock.
    void linksAndTheirState()
    {
        const QJsonArray links{
            QJsonObject{{"id", "l1"},
                        {"access", "Anyone"},
                        {"disabled", true},
                        {"expires_at", "2999-01-01T00:00:00Z"},
                        {"code", "abc"},
                        {"size", 5},
                        {"item_kind", "folder"},
                        {"view_count", 4.5}},
            QJsonObject{{"id", "l2"}, {"access", "public"}, {"expires_at", "not a date"}},
            QJsonObject{{"id", "l3"},
                        {"access", "password"},
                        {"has_password", true},
                        {"expires_at", "2020-01-01T00:00:00Z"},
                        {"url", "https://k.example/s/x"},
                        {"item_id", "i1"}},
            QJsonObject{{"id", "l4"}, {"access", "anyone"}},
        };
        const QList<ShareLink> got = answerTo("/api/v1/drive/items/{id}/links", QJsonObject{{"links", links}},
                                              ApiDrive::listItemLinks(*f->api, "i1"));
        QCOMPARE(got.size(), 4);
        // "Anyone" with a capital is not a known access value. Unknown values read as Approved, as
        // does "public" in the second link, so a misread link is not presented as open to anyone.
        QCOMPARE(got[0].access, LinkAccess::Approved);
        // Not live and not expired at once: the link is switched off while its end is still far
        // ahead. The two states have to be asked separately.
        QVERIFY(!got[0].isLive() && !got[0].isExpired());
        QVERIFY(got[0].isFolder());
        QCOMPARE(got[0].viewCount, 4);
        QCOMPARE(got[1].access, LinkAccess::Approved);
        // An end time that cannot be parsed counts as no end time, so the link stays live and is
        // not reported as expired.
        QVERIFY(got[1].isLive() && !got[1].isExpired());
        QCOMPARE(got[2].access, LinkAccess::Password);
        QVERIFY(got[2].hasPassword && !got[2].isLive() && got[2].isExpired());
        QCOMPARE(got[2].url, "https://k.example/s/x");
        QCOMPARE(got[2].itemId, "i1");
        QCOMPARE(got[3].access, LinkAccess::Anyone);
        // No end time and no item kind: the link is live without limit and is not taken for a
        // folder.
        QVERIFY(got[3].isLive() && !got[3].isExpired() && !got[3].isFolder());
        QCOMPARE(got[3].url, QString());

        const QList<ShareLink> none =
            answerTo("/api/v1/drive/items/{id}/links", QJsonObject{}, ApiDrive::listItemLinks(*f->api, "i1"));
        QVERIFY(none.isEmpty());
        const MyLinksPage mine = answerTo("/api/v1/drive/links",
                                          QJsonObject{{"links", QJsonArray{links[3]}}, {"next_cursor", "n"}},
                                          ApiDrive::listMyLinks(*f->api));
        QCOMPARE(mine.links.size(), 1);
        QCOMPARE(mine.nextCursor, QString("n"));
        // Without next_cursor the optional stays empty, which is how a caller knows that it has
        // the last page.
        QVERIFY(!answerTo("/api/v1/drive/links", QJsonObject{}, ApiDrive::listMyLinks(*f->api)).nextCursor);
    }

    void accessRequestsAndStatus()
    {
        const QJsonArray requests{
            QJsonObject{{"id", "r1"},
                        {"link_id", "l1"},
                        {"item_name", "a.pdf"},
                        {"status", "approved"},
                        {"user", QJsonObject{{"id", "u2"}, {"display_name", "Bo"}}},
                        {"created_at", "2026-01-01"}},
            QJsonObject{{"id", "r2"}, {"status", "maybe"}},
        };
        const QList<AccessRequest> got =
            answerTo("/api/v1/drive/access-requests", QJsonObject{{"requests", requests}},
                     ApiDrive::listAccessRequests(*f->api, "approved"));
        // A named status replaces the default of pending; the two are not sent side by side.
        QCOMPARE(f->server.lastRequest().rawQuery, QByteArray("status=approved"));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].status, AccessStatus::Approved);
        QCOMPARE(got[0].userId, "u2");
        QCOMPARE(got[0].userDisplayName, QString("Bo"));
        QVERIFY(!got[0].userAvatarUrl);
        // An unknown status in the owner's list reads as Pending, so the request still shows up as
        // undecided. A request without a user object keeps empty user fields and does not fail the
        // list.
        QCOMPARE(got[1].status, AccessStatus::Pending);
        QCOMPARE(got[1].userId, QString());
        QCOMPARE(got[1].linkId, QString());

        // For the person asking, an unknown status reads as None, not Pending as in the list
        // above. Case counts here too, and null data is accepted, although most operations in this
        // test demand an object.
        const QList<QPair<QJsonValue, AccessStatus>> statuses{
            {QJsonObject{{"access_status", "pending"}}, AccessStatus::Pending},
            {QJsonObject{{"access_status", "declined"}}, AccessStatus::Declined},
            {QJsonObject{{"access_status", "Pending"}}, AccessStatus::None},
            {QJsonObject{{"access_status", 1}}, AccessStatus::None},
            {QJsonObject{}, AccessStatus::None},
            {QJsonValue(QJsonValue::Null), AccessStatus::None},
        };
        for (const auto &[data, status] : statuses)
            QCOMPARE(answerTo("/api/v1/s/{code}/access", data, ApiDrive::requestShareAccess(*f->api, "c")),
                     status);
    }

    // Reads one share with its members filled and one whose members all have the wrong type. A
    // share is decoded leniently throughout: locked ones legitimately lack most of it, so nothing
    // here is a format error.
    void publicShareReadsWhateverItHolds()
    {
        const QJsonObject full{
            {"code", "abc"},
            {"access", "password"},
            {"requires_password", true},
            {"requires_approval", "yes"},
            {"access_status", "approved"},
            {"owner", QJsonObject{{"display_name", "Ann"}, {"avatar_url", 5}}},
            {"wait_seconds", 9.7},
            {"ticket", "t1"},
            {"item", QJsonObject{{"id", "f"},
                                 {"kind", "folder"},
                                 {"name", "Trip"},
                                 {"width", 640.5},
                                 {"duration_seconds", 3},
                                 {"download_count", 2}}},
            {"children", QJsonArray{QJsonObject{{"id", "c1"}, {"size", 42}, {"mime_type", "image/jpeg"}}}},
            {"next_cursor", "n"},
            {"path", QJsonArray{QJsonObject{{"id", "f"}, {"name", "Trip"}}}},
        };
        const PublicShare share =
            answerTo("/api/v1/s/{code}", full, ApiDrive::getPublicShare(*f->api, "abc"));
        QCOMPARE(share.code, "abc");
        QCOMPARE(share.access, LinkAccess::Password);
        QVERIFY(share.requiresPassword);
        // "yes" is text, not a boolean, so the flag stays false.
        QVERIFY(!share.requiresApproval);
        QCOMPARE(share.accessStatus, AccessStatus::Approved);
        QCOMPARE(share.owner.displayName, QString("Ann"));
        QVERIFY(!share.owner.avatarUrl);
        // 9.7 seconds is cut to 9, and the width of 640.5 below to 640, by the same rule as the
        // sizes in a listing.
        QCOMPARE(share.waitSeconds, 9);
        QCOMPARE(share.ticket, QString("t1"));
        QVERIFY(share.item && share.item->isFolder);
        QCOMPARE(share.item->width, std::optional<qint64>(640));
        QCOMPARE(share.item->downloadCount, 2);
        QCOMPARE(share.children->size(), 1);
        QCOMPARE(share.children->first().size, 42);
        QCOMPARE(share.children->first().mimeType, QString("image/jpeg"));
        QCOMPARE(share.nextCursor, QString("n"));
        QCOMPARE(share.path->first().name, "Trip");

        // A locked share: members of another type read as their defaults.
        const QJsonObject odd{{"code", 5},
                              {"access", 1},
                              {"owner", "Ann"},
                              {"wait_seconds", "9"},
                              {"ticket", false},
                              {"item", "f"},
                              {"children", QJsonObject{}},
                              {"path", "a/b"},
                              {"access_status", QJsonValue::Null}};
        // The members exist but have unusable types, so each reads as if it were missing. The
        // children are an object here and come out as an unset optional, which differs from an
        // empty folder's empty list.
        const PublicShare locked =
            answerTo("/api/v1/s/{code}", odd, ApiDrive::getPublicShare(*f->api, "abc"));
        QCOMPARE(locked.code, QString());
        QCOMPARE(locked.access, LinkAccess::Approved);
        QCOMPARE(locked.accessStatus, AccessStatus::None);
        QVERIFY(!locked.owner.displayName && !locked.owner.avatarUrl);
        QCOMPARE(locked.waitSeconds, 0);
        QVERIFY(!locked.ticket && !locked.item && !locked.children && !locked.path && !locked.nextCursor);
    }

    void sharedWithMeAndChatFiles()
    {
        // The second entry has no link and a null owner. Only its item is needed, so it must stay
        // in the page with empty link texts and no owner details.
        const QJsonArray shared{
            QJsonObject{{"link", QJsonObject{{"code", "k1"}, {"url", "https://k.example/s/k1"}}},
                        {"item", QJsonObject{{"id", "i1"}, {"name", "a.pdf"}}},
                        {"owner", QJsonObject{{"display_name", "Ann"}}}},
            QJsonObject{{"item", QJsonObject{{"id", "i2"}}}, {"owner", QJsonValue::Null}},
        };
        const SharedWithMePage page =
            answerTo("/api/v1/drive/shared-with-me", QJsonObject{{"items", shared}, {"next_cursor", "n"}},
                     ApiDrive::listSharedWithMe(*f->api, std::nullopt));
        QCOMPARE(page.items.size(), 2);
        QCOMPARE(page.items[0].linkCode, "k1");
        QCOMPARE(page.items[0].owner.displayName, QString("Ann"));
        QCOMPARE(page.items[1].linkCode, QString());
        QCOMPARE(page.items[1].linkUrl, QString());
        QVERIFY(!page.items[1].owner.displayName && !page.items[1].owner.avatarUrl);
        QCOMPARE(page.nextCursor, QString("n"));

        // The second file has just the media, message and chat ids. The titles, names and times
        // are optional and read as empty text.
        const QJsonArray files{
            QJsonObject{{"media", media("m1")},
                        {"message_id", "msg1"},
                        {"chat_id", "c1"},
                        {"chat_title", "Team"},
                        {"sender_id", "u2"},
                        {"sender_name", "Bo"},
                        {"sent_at", "2026-02-03T04:05:06Z"}},
            QJsonObject{{"media", media("m2")}, {"message_id", "msg2"}, {"chat_id", "c2"}}};
        const ChatFilesPage chatFiles = answerTo("/api/v1/drive/chat-files", QJsonObject{{"files", files}},
                                                 ApiDrive::listChatFiles(*f->api, "received", {}, {}, {}));
        QCOMPARE(chatFiles.files.size(), 2);
        QCOMPARE(chatFiles.files[0].media.id, "m1");
        QCOMPARE(chatFiles.files[0].chatTitle, "Team");
        QCOMPARE(chatFiles.files[0].senderName, "Bo");
        QCOMPARE(chatFiles.files[0].sentAt, "2026-02-03T04:05:06Z");
        QCOMPARE(chatFiles.files[1].chatTitle, QString());
        QVERIFY(!chatFiles.nextCursor);
    }

    // Fills the cache online, cuts the server off and repeats the same calls. The arguments must
    // match between the two halves: the share is asked for with the same code and folder both
    // times.
    void offlineTheLastShareSeenIsShown()
    {
        auto cache = std::make_shared<ApiCache>(QStringLiteral("u1"));
        f->api->setCache(cache);
        f->server.route("GET", "/api/v1/s/{code}",
                        FakeResponse::data(QJsonObject{{"code", "a/b"}, {"ticket", "t1"}}));
        f->server.route("GET", "/api/v1/drive/items",
                        FakeResponse::data(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "i1"}}}}}));
        runSync(ApiDrive::getPublicShare(*f->api, "a/b", std::nullopt, "f1"));
        runSync(ApiDrive::listDriveItems(*f->api));
        // This page is fetched successfully while online, so its failure further down shows that
        // it was not stored, not that it had never been seen.
        DriveListQuery nextPage;
        nextPage.cursor = "c2";
        runSync(ApiDrive::listDriveItems(*f->api, nextPage));
        // Has to come before the server goes away: the cache must be done with its own work, or
        // the offline reads below could run before the answers are stored.
        runSync(ApiCache::settle());

        // Both calls are needed. A server that stops listening refuses new connections, but a
        // kept-alive one could still carry the next request and answer it, and the cache would not
        // be tested.
        f->server.stopListening();
        f->server.closeAllConnections();
        const PublicShare offline = runSync(ApiDrive::getPublicShare(*f->api, "a/b", std::nullopt, "f1"));
        QCOMPARE(offline.ticket, QString("t1"));
        QCOMPARE(runSync(ApiDrive::listDriveItems(*f->api)).items.size(), 1);
        // Pages behind a cursor are never kept.
        QCOMPARE(ApiFixture::failureCode(ApiDrive::listDriveItems(*f->api, nextPage)),
                 ApiException::kNetworkUnavailable);
        // Empties the entries stored for this user id, so nothing stays behind for another test
        // that opens a cache under the same id.
        runSync(cache->clear());
    }

    // The rows sit on the edges between levels. With a limit of 1000, 899 is Ok, 900 is Near, 1000
    // is Full and 1001 is Over; uploads are blocked from Full upwards. The level is stored as an
    // int, which needs no metatype declaration for the enum.
    void storageUsageAndLevels_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("overFlag");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("blocked");
        // With a limit of zero there is no share to compute, and nothing can be stored, so the
        // quota counts as full even with nothing used.
        QTest::newRow("empty quota is full")
            << qint64(0) << qint64(0) << false << int(UsageLevel::Full) << true;
        QTest::newRow("ninety percent")
            << qint64(900) << qint64(1000) << false << int(UsageLevel::Near) << false;
        QTest::newRow("just below") << qint64(899) << qint64(1000) << false << int(UsageLevel::Ok) << false;
        QTest::newRow("exactly full")
            << qint64(1000) << qint64(1000) << false << int(UsageLevel::Full) << true;
        QTest::newRow("over") << qint64(1001) << qint64(1000) << false << int(UsageLevel::Over) << true;
        // Only 10 of 1000 is used, but the server's flag alone is enough for Over and for blocking
        // uploads.
        QTest::newRow("flagged over") << qint64(10) << qint64(1000) << true << int(UsageLevel::Over) << true;
    }
    void storageUsageAndLevels()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(bool, overFlag);
        QFETCH(int, level);
        QFETCH(bool, blocked);
        const StorageUsage usage = answerTo(
            "/api/v1/storage/usage", QJsonObject{{"used", used}, {"limit", limit}, {"over_limit", overFlag}},
            ApiDrive::getStorageUsage(*f->api));
        QCOMPARE(usage.used, used);
        QCOMPARE(usage.limit, limit);
        QCOMPARE(int(usage.level()), level);
        QCOMPARE(StorageUsage::uploadsBlocked(usage), blocked);
    }

    void storageUsageFiguresAndCategories()
    {
        const QJsonObject data{
            {"used", 1001.9},
            {"limit", 1000},
            {"trash_bytes", 5},
            {"categories", QJsonArray{QJsonObject{{"category", "photos"}, {"bytes", 700}, {"files", 3}},
                                      QJsonObject{{"category", "Videos"}, {"bytes", 1}}}},
        };
        const StorageUsage usage =
            answerTo("/api/v1/storage/usage", data, ApiDrive::getStorageUsage(*f->api));
        QCOMPARE(usage.used, 1001);
        // The flag is taken from the answer, not worked out: 1001 exceeds 1000, yet a missing
        // over_limit still reads as false.
        QVERIFY(!usage.overLimit);
        QCOMPARE(usage.trashBytes, 5);
        // "Videos" does not match a known category because of its capital and lands in Other, so
        // its byte is still accounted for. Its missing file count reads as 0.
        QCOMPARE(usage.categories,
                 (QList<CategoryUsage>{{UsageCategory::Photos, 700, 3}, {UsageCategory::Other, 1, 0}}));
        // Pushed figures recompute the flag and keep the rest.
        const StorageUsage over = usage.withFigures(1001, 1000);
        QVERIFY(over.overLimit);
        QCOMPARE(over.categories, usage.categories);
        QCOMPARE(over.trashBytes, 5);
        // The flag is worked out in both directions: 10 of 1000 clears it again, so a pushed
        // update can unblock uploads after space was freed.
        QVERIFY(!over.withFigures(10, 1000).overLimit);
        QCOMPARE(over.withFigures(10, 1000).level(), UsageLevel::Ok);
        // Usage that is not known yet does not block uploads.
        QVERIFY(!StorageUsage::uploadsBlocked(std::nullopt));

        const StorageUsage bare =
            answerTo("/api/v1/storage/usage", QJsonObject{}, ApiDrive::getStorageUsage(*f->api));
        QVERIFY(bare.categories.isEmpty());
        QCOMPARE(bare.used, 0);
    }
};

QTEST_GUILESS_MAIN(TestApiDrive)
#include "tst_api_drive.moc"
