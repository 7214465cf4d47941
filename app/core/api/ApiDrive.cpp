/*
 * Covers the drive: items and folders, share links, access requests, shares opened by link code,
 * and storage use. The small path helpers build the addresses, JsonBody the bodies, and ApiRecords
 * or listUnder decodes the answers. In updates an unset member stays out of the body, while a
 * separate flag sends null to clear a value. A share with a password takes two steps: unlockShare
 * trades the password for a token, which the caller keeps and hands to the later calls on that
 * share. No state is held here.
 */
#include "core/api/ApiDrive.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/JsonReader.h"

using namespace ApiAnswers;

namespace {

const QString kDrive = QStringLiteral("/api/v1/drive");

// `rest` is appended as it stands and so brings its own leading slash: the id "42" with "/trash"
// gives "/api/v1/drive/items/42/trash".
QString itemPath(const QString &itemId, const QString &rest = {})
{
    return kDrive + QStringLiteral("/items/") + ApiPath::segment(itemId) + rest;
}

QString linkPath(const QString &linkId)
{
    return kDrive + QStringLiteral("/links/") + ApiPath::segment(linkId);
}

// Shares opened by code live outside kDrive, under a short path where the code takes the place of
// an item or link id.
QString sharePath(const QString &code, const QString &rest = {})
{
    return QStringLiteral("/api/v1/s/") + ApiPath::segment(code) + rest;
}

// The ISO-8601 text of the instant in UTC.
QString utcText(const QDateTime &time)
{
    // Converting first makes the text independent of the caller's time zone: 12:00 at two hours
    // ahead of UTC goes out as 10:00:00.000 with a "Z".
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// For keys that are sent even when there is no value. Where a missing value should leave the key
// out, the callers test the optional themselves.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Without a token the options stay at their defaults and no header is added, which is the case for
// a share that was not unlocked.
ApiService::Options unlockHeader(const std::optional<QString> &unlockToken)
{
    ApiService::Options options;
    if (unlockToken)
        options.extraHeaders.append({QByteArrayLiteral("X-Unlock-Token"), unlockToken->toUtf8()});
    return options;
}

// A list of records under one key of the "data" object; absent reads as empty.
template <typename Record> QList<Record> listUnder(const QJsonObject &data, const QString &key)
{
    // The reader hands the lambda each element with its path in the answer, and Record::fromJson
    // needs both. The whole read runs inside decode, so the elements are converted before it
    // returns.
    return decode([&] {
        return JsonReader(JsonValue::fromQt(data)).listOr(key, [](const JsonValue &v, const QString &p) {
            return Record::fromJson(v, p);
        });
    });
}

} // namespace

// --- drive items -------------------------------------------------------------------------

QCoro::Task<DriveListing> ApiDrive::listDriveItems(ApiService &api, DriveListQuery query)
{
    // The filters are handed to qs together, which makes the query part, so nothing here has to
    // place "?" or "&".
    const QString path = kDrive + QStringLiteral("/items") +
                         ApiPath::qs({{QStringLiteral("parent_id"), query.parentId},
                                      {QStringLiteral("view"), query.view},
                                      {QStringLiteral("q"), query.q},
                                      {QStringLiteral("sort"), query.sort},
                                      {QStringLiteral("order"), query.order},
                                      {QStringLiteral("cursor"), query.cursor}});
    const ApiAnswer answer = co_await api.get(path);
    co_return ApiRecords::recordOfBody<DriveListing>(answer);
}

QCoro::Task<DriveItem> ApiDrive::addToDrive(ApiService &api, QString mediaId, std::optional<QString> parentId)
{
    JsonBody body;
    body.add(QStringLiteral("media_id"), mediaId);
    // Without a parent the key is left out rather than sent as null; null is used only by
    // updateDriveItem, for a move to the top level.
    if (parentId)
        body.add(QStringLiteral("parent_id"), *parentId);
    const ApiAnswer answer = co_await api.request("POST", kDrive + QStringLiteral("/items"), body.text());
    co_return ApiRecords::record<DriveItem>(answer);
}

// Posts to the same address as saveSharedToDrive. The body tells the two apart: a media id here, a
// share code there.
QCoro::Task<DriveItem> ApiDrive::saveToDrive(ApiService &api, QString mediaId)
{
    JsonBody body;
    body.add(QStringLiteral("media_id"), mediaId);
    const ApiAnswer answer = co_await api.request("POST", kDrive + QStringLiteral("/save"), body.text());
    co_return ApiRecords::record<DriveItem>(answer);
}

QCoro::Task<DriveItem> ApiDrive::createDriveFolder(ApiService &api, QString name,
                                                   std::optional<QString> parentId)
{
    JsonBody body;
    body.add(QStringLiteral("name"), name);
    if (parentId)
        body.add(QStringLiteral("parent_id"), *parentId);
    const ApiAnswer answer = co_await api.request("POST", kDrive + QStringLiteral("/folders"), body.text());
    co_return ApiRecords::record<DriveItem>(answer);
}

QCoro::Task<DriveItem> ApiDrive::updateDriveItem(ApiService &api, QString itemId, DriveItemUpdate update)
{
    JsonBody body;
    // Only the members that are set go into the body, so a rename does not touch the folder or the
    // star.
    if (update.name)
        body.add(QStringLiteral("name"), *update.name);
    // An unset parentId already means "leave it where it is", so moving to the top level needs its
    // own flag, sent as null. The flag wins: with moveToRoot set, a parentId given as well is
    // ignored.
    if (update.moveToRoot)
        body.add(QStringLiteral("parent_id"), QJsonValue::Null);
    else if (update.parentId)
        body.add(QStringLiteral("parent_id"), *update.parentId);
    // Tests for a given value, so starred set to false is sent and takes the star away.
    if (update.starred)
        body.add(QStringLiteral("starred"), *update.starred);
    const ApiAnswer answer = co_await api.request("PATCH", itemPath(itemId), body.text());
    co_return ApiRecords::record<DriveItem>(answer);
}

// Trashing is a POST that gives the item back as a record, and restoreDriveItem is its
// counterpart. deleteDriveItem sends DELETE instead and returns nothing.
QCoro::Task<DriveItem> ApiDrive::trashDriveItem(ApiService &api, QString itemId)
{
    const ApiAnswer answer = co_await api.request("POST", itemPath(itemId, QStringLiteral("/trash")));
    co_return ApiRecords::record<DriveItem>(answer);
}

QCoro::Task<DriveItem> ApiDrive::restoreDriveItem(ApiService &api, QString itemId)
{
    const ApiAnswer answer = co_await api.request("POST", itemPath(itemId, QStringLiteral("/restore")));
    co_return ApiRecords::record<DriveItem>(answer);
}

QCoro::Task<> ApiDrive::deleteDriveItem(ApiService &api, QString itemId)
{
    co_await api.request("DELETE", itemPath(itemId, QString()));
}

QCoro::Task<> ApiDrive::emptyDriveTrash(ApiService &api)
{
    co_await api.request("DELETE", kDrive + QStringLiteral("/trash"));
}

QCoro::Task<SharedWithMePage> ApiDrive::listSharedWithMe(ApiService &api, std::optional<QString> cursor)
{
    const QString path =
        kDrive + QStringLiteral("/shared-with-me") + ApiPath::qs({{QStringLiteral("cursor"), cursor}});
    const ApiAnswer answer = co_await api.get(path);
    co_return ApiRecords::recordOfBody<SharedWithMePage>(answer);
}

QCoro::Task<ChatFilesPage> ApiDrive::listChatFiles(ApiService &api, QString direction,
                                                   std::optional<QString> category,
                                                   std::optional<QString> cursor,
                                                   std::optional<QString> query)
{
    const QString path = kDrive + QStringLiteral("/chat-files") +
                         ApiPath::qs({{QStringLiteral("direction"), direction},
                                      {QStringLiteral("category"), category},
                                      {QStringLiteral("q"), query},
                                      {QStringLiteral("cursor"), cursor}});
    const ApiAnswer answer = co_await api.get(path);
    co_return ApiRecords::recordOfBody<ChatFilesPage>(answer);
}

// --- sharing links and access requests -------------------------------------------------------

QCoro::Task<QList<ShareLink>> ApiDrive::listItemLinks(ApiService &api, QString itemId)
{
    const ApiAnswer answer = co_await api.get(itemPath(itemId, QStringLiteral("/links")));
    co_return listUnder<ShareLink>(object(answer), QStringLiteral("links"));
}

QCoro::Task<MyLinksPage> ApiDrive::listMyLinks(ApiService &api, std::optional<QString> cursor)
{
    const QString path =
        kDrive + QStringLiteral("/links") + ApiPath::qs({{QStringLiteral("cursor"), cursor}});
    const ApiAnswer answer = co_await api.get(path);
    const QJsonObject data = object(answer);
    MyLinksPage page;
    // Links and cursor are read from the same data object. The cursor is optional; when there is
    // one, the caller passes it to the next call to go on from there.
    page.links = listUnder<ShareLink>(data, QStringLiteral("links"));
    page.nextCursor = optText(data, QStringLiteral("next_cursor"));
    co_return page;
}

QCoro::Task<ShareLink> ApiDrive::createShareLink(ApiService &api, QString itemId, LinkAccess access,
                                                 std::optional<QDateTime> expiresAt,
                                                 std::optional<QString> password)
{
    JsonBody body;
    // The access level is part of every new link, whereas password and expiry are added only when
    // given, so a link without them has neither key in its body.
    body.add(QStringLiteral("access"), linkAccessName(access));
    if (password)
        body.add(QStringLiteral("password"), *password);
    if (expiresAt)
        body.add(QStringLiteral("expires_at"), utcText(*expiresAt));
    const ApiAnswer answer =
        co_await api.request("POST", itemPath(itemId, QStringLiteral("/links")), body.text());
    co_return ApiRecords::record<ShareLink>(answer);
}

QCoro::Task<ShareLink> ApiDrive::updateShareLink(ApiService &api, QString linkId, ShareLinkUpdate update)
{
    JsonBody body;
    if (update.access)
        body.add(QStringLiteral("access"), linkAccessName(*update.access));
    // Only an unset password leaves the key out. An empty text is a given value and is sent as it
    // is.
    if (update.password)
        body.add(QStringLiteral("password"), *update.password);
    // As with moving to the top level, an unset expiresAt means no change, so removing the expiry
    // takes a flag that sends null. clearExpiry wins over a time given along with it.
    if (update.clearExpiry)
        body.add(QStringLiteral("expires_at"), QJsonValue::Null);
    else if (update.expiresAt)
        body.add(QStringLiteral("expires_at"), utcText(*update.expiresAt));
    // False is sent too, which is how a disabled link is switched on again.
    if (update.disabled)
        body.add(QStringLiteral("disabled"), *update.disabled);
    const ApiAnswer answer = co_await api.request("PATCH", linkPath(linkId), body.text());
    co_return ApiRecords::record<ShareLink>(answer);
}

QCoro::Task<> ApiDrive::deleteShareLink(ApiService &api, QString linkId)
{
    co_await api.request("DELETE", linkPath(linkId));
}

QCoro::Task<QList<AccessRequest>> ApiDrive::listAccessRequests(ApiService &api, QString status)
{
    // The status is a required filter, so the query is written out directly, with the value
    // encoded.
    const ApiAnswer answer = co_await api.get(kDrive + QStringLiteral("/access-requests?status=") +
                                              ApiPath::queryComponent(status));
    co_return listUnder<AccessRequest>(object(answer), QStringLiteral("requests"));
}

QCoro::Task<AccessRequest> ApiDrive::decideAccessRequest(ApiService &api, QString requestId, bool approve)
{
    // The decision is in the path and not in a body: approving request "7" posts to
    // "/api/v1/drive/access-requests/7/approve", declining it to the same path ending in
    // "/decline".
    const QString path = kDrive + QStringLiteral("/access-requests/") + ApiPath::segment(requestId) +
                         (approve ? QStringLiteral("/approve") : QStringLiteral("/decline"));
    const ApiAnswer answer = co_await api.request("POST", path);
    co_return ApiRecords::record<AccessRequest>(answer);
}

// --- public share by link code ------------------------------------------------------------------

QCoro::Task<PublicShare> ApiDrive::getPublicShare(ApiService &api, QString code,
                                                  std::optional<QString> cursor,
                                                  std::optional<QString> folderId,
                                                  std::optional<QString> unlockToken)
{
    const QString path = sharePath(code) + ApiPath::qs({{QStringLiteral("folder_id"), folderId},
                                                        {QStringLiteral("cursor"), cursor}});
    // Kept as a local of the coroutine, so the header data stays alive while the request is
    // awaited.
    const ApiService::Options options = unlockHeader(unlockToken);
    // Goes through request instead of get in order to pass the options; the body before them is
    // explicitly none.
    const ApiAnswer answer = co_await api.request("GET", path, std::nullopt, options);
    co_return ApiRecords::record<PublicShare>(answer);
}

// The returned token is not stored. The caller passes it as unlockToken to getPublicShare,
// shareDownloadUrl and saveSharedToDrive. An answer without the token is an error, as the
// unlocking would have led to nothing.
QCoro::Task<QString> ApiDrive::unlockShare(ApiService &api, QString code, QString password)
{
    JsonBody body;
    body.add(QStringLiteral("password"), password);
    const ApiAnswer answer =
        co_await api.request("POST", sharePath(code, QStringLiteral("/unlock")), body.text());
    co_return requiredText(object(answer), QStringLiteral("unlock_token"));
}

QCoro::Task<AccessStatus> ApiDrive::requestShareAccess(ApiService &api, QString code)
{
    const ApiAnswer answer = co_await api.request("POST", sharePath(code, QStringLiteral("/access")));
    // Missing data is read as an empty object, so accessStatusFrom receives the value of an absent
    // key and settles which status that stands for.
    const QJsonObject data = optObject(answer).value_or(QJsonObject());
    co_return accessStatusFrom(JsonValue::fromQt(data.value(QStringLiteral("access_status"))));
}

QCoro::Task<QString> ApiDrive::shareDownloadUrl(ApiService &api, QString code, std::optional<QString> itemId,
                                                std::optional<QString> ticket,
                                                std::optional<QString> unlockToken)
{
    JsonBody body;
    // Both keys are present in each request, as null when the caller has no item or no ticket.
    body.add(QStringLiteral("item_id"), textOrNull(itemId));
    body.add(QStringLiteral("ticket"), textOrNull(ticket));
    const ApiService::Options options = unlockHeader(unlockToken);
    const ApiAnswer answer =
        co_await api.request("POST", sharePath(code, QStringLiteral("/download")), body.text(), options);
    // Only the address is fetched; the download itself is up to the caller.
    co_return requiredText(object(answer), QStringLiteral("url"));
}

QCoro::Task<DriveItem> ApiDrive::saveSharedToDrive(ApiService &api, QString code,
                                                   std::optional<QString> itemId,
                                                   std::optional<QString> unlockToken)
{
    JsonBody body;
    // The request goes to the account's own drive and not to the share's path, so the code has to
    // travel in the body.
    body.add(QStringLiteral("code"), code);
    body.add(QStringLiteral("item_id"), textOrNull(itemId));
    // Here the token is a body key, unlike the other two calls that take it, which send it as a
    // header.
    if (unlockToken)
        body.add(QStringLiteral("unlock_token"), *unlockToken);
    const ApiAnswer answer = co_await api.request("POST", kDrive + QStringLiteral("/save"), body.text());
    co_return ApiRecords::record<DriveItem>(answer);
}

QCoro::Task<> ApiDrive::reportShare(ApiService &api, QString code, QString reasonCode,
                                    std::optional<QString> details)
{
    JsonBody body;
    body.add(QStringLiteral("reason_code"), reasonCode);
    // Empty details are treated like none and left out, so a form field left blank needs no
    // handling by the caller.
    if (details && !details->isEmpty())
        body.add(QStringLiteral("details"), *details);
    co_await api.request("POST", sharePath(code, QStringLiteral("/report")), body.text());
}

// --- storage ---------------------------------------------------------------------------------

QCoro::Task<StorageUsage> ApiDrive::getStorageUsage(ApiService &api)
{
    // Storage use has an address of its own, outside kDrive.
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/storage/usage"));
    co_return ApiRecords::record<StorageUsage>(answer);
}
