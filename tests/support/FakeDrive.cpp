/*
 * Answers HTTP requests for personal file storage from memory: folders and files, trash, share
 * links, files sent in chats, storage use and access requests, kept per user id. The constructor
 * installs the handlers through route(), which first finds the user of the bearer token, then
 * applies a refusal set up by a test, and only then runs the handler. Handlers read and change the
 * per-user lists, and tests fill the same lists directly with addFile(), addLink() and the like. A
 * change to an entry's folder or trash state is followed by recount(), which keeps the child
 * counts of folders right. One counter, m_ids, supplies both ids and time stamps, so a later
 * change carries a later time.
 */
#include "FakeDrive.h"

#include "FakeRequest.h"
#include "FakeResponse.h"

#include <QtCore/QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Gives a repeatable time: a fixed start at 08:00 UTC plus n minutes, so stamp(3) reads 08:03 and
// stamp(60) reads 09:00. The ISO texts have one fixed layout, which lets list() sort them by date
// with a plain text comparison.
QString stamp(int n)
{
    return QDateTime(QDate(2026, 12, 1), QTime(8, 0), QTimeZone::utc()).addSecs(n * 60).toString(Qt::ISODate);
}

// Null, a missing key and any other non-text value become nullopt. That makes "trashed_at" count
// as unset both when it is null (a new item) and when the key is gone (a restored one), and makes
// a null "parent_id" mean the top level. An empty text still counts as a value.
std::optional<QString> optText(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

FakeDrive::FakeDrive(FakeServer &server, FakeConversation &conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation)
{
    // The handlers capture this, so they stay valid only as long as the drive does; the destructor
    // takes them off the server again.
    route("GET", u"/api/v1/drive/items"_s,
          [this](const FakeRequest &r, const QString &me) { return list(r, me); });
    route("POST", u"/api/v1/drive/items"_s,
          [this](const FakeRequest &r, const QString &me) { return addItem(r, me); });
    route("POST", u"/api/v1/drive/save"_s,
          [this](const FakeRequest &r, const QString &me) { return save(r, me); });
    route("POST", u"/api/v1/drive/folders"_s,
          [this](const FakeRequest &r, const QString &me) { return createFolder(r, me); });
    route("PATCH", u"/api/v1/drive/items/{id}"_s,
          [this](const FakeRequest &r, const QString &me) { return update(r, me); });
    route("POST", u"/api/v1/drive/items/{id}/trash"_s,
          [this](const FakeRequest &r, const QString &me) { return trash(r, me, false); });
    route("POST", u"/api/v1/drive/items/{id}/restore"_s,
          [this](const FakeRequest &r, const QString &me) { return trash(r, me, true); });
    route("DELETE", u"/api/v1/drive/items/{id}"_s,
          [this](const FakeRequest &r, const QString &me) { return remove(r, me); });
    // Empties the trash for good. An entry is in the trash when "trashed_at" holds a text, so null
    // or an absent key keeps it.
    route("DELETE", u"/api/v1/drive/trash"_s, [this](const FakeRequest &, const QString &me) {
        m_items[me].removeIf([](const QJsonObject &i) { return i.value(u"trashed_at"_s).isString(); });
        recount(me);
        return FakeResponse::noContent();
    });
    // An unknown item id gives an empty list here, not a 404.
    route("GET", u"/api/v1/drive/items/{id}/links"_s, [this](const FakeRequest &r, const QString &me) {
        QJsonArray links;
        for (const QJsonObject &link : m_links.value(me)) {
            if (link.value(u"item_id"_s).toString() == r.param(u"id"_s))
                links.append(link);
        }
        return FakeResponse::data(QJsonObject{{"links", links}});
    });
    route("POST", u"/api/v1/drive/items/{id}/links"_s,
          [this](const FakeRequest &r, const QString &me) { return createLink(r, me); });
    route("PATCH", u"/api/v1/drive/links/{id}"_s,
          [this](const FakeRequest &r, const QString &me) { return updateLink(r, me); });
    route("DELETE", u"/api/v1/drive/links/{id}"_s, [this](const FakeRequest &r, const QString &me) {
        // removeLink() does not tell whether it found anything, so the list's size before and
        // after decides between 404 and an empty success answer.
        const qsizetype before = m_links.value(me).size();
        removeLink(me, r.param(u"id"_s));
        return m_links.value(me).size() == before
                   ? FakeResponse::error(404, u"not_found"_s, u"That link is gone."_s)
                   : FakeResponse::noContent();
    });
    // The order is newest first, because addLink() puts each new link at the front.
    route("GET", u"/api/v1/drive/links"_s, [this](const FakeRequest &r, const QString &me) {
        QJsonArray all;
        for (const QJsonObject &link : m_links.value(me))
            all.append(link);
        return paged(all, r, u"links"_s);
    });
    route("GET", u"/api/v1/drive/shared-with-me"_s, [this](const FakeRequest &r, const QString &me) {
        return paged(m_shared.value(me), r, u"items"_s);
    });
    route("GET", u"/api/v1/drive/chat-files"_s,
          [this](const FakeRequest &r, const QString &me) { return chatFiles(r, me); });
    route("GET", u"/api/v1/storage/usage"_s,
          [this](const FakeRequest &, const QString &me) { return usage(me); });
    route("GET", u"/api/v1/drive/access-requests"_s, [this](const FakeRequest &r, const QString &me) {
        // Without a "status" in the query only pending requests are listed; decided ones must be
        // asked for by their status.
        const QString status = r.queryItem(u"status"_s).isEmpty() ? u"pending"_s : r.queryItem(u"status"_s);
        QJsonArray requests;
        for (const QJsonValue &request : m_access.value(me)) {
            // A request without a status is a pending one.
            const QString has = request.toObject().value(u"status"_s).toString(u"pending"_s);
            if (has == status)
                requests.append(request);
        }
        return FakeResponse::data(QJsonObject{{"requests", requests}});
    });
    // Installs one route for each decision. The handler captures the decision by value because it
    // runs long after this loop has ended.
    for (const QString &decision : {u"approve"_s, u"decline"_s}) {
        route("POST", u"/api/v1/drive/access-requests/{id}/"_s + decision,
              [this, decision](const FakeRequest &r, const QString &me) {
                  QJsonArray &requests = m_access[me];
                  for (int i = 0; i < requests.size(); ++i) {
                      QJsonObject request = requests.at(i).toObject();
                      if (request.value(u"id"_s).toString() != r.param(u"id"_s))
                          continue;
                      request.insert(u"status"_s, decision == u"approve"_s ? u"approved"_s : u"declined"_s);
                      // toObject() gave a copy, so the changed request has to be written back into
                      // the array; otherwise the new status would be lost. An earlier decision is
                      // not checked, so a request can be decided again.
                      requests[i] = request;
                      return FakeResponse::data(request);
                  }
                  return FakeResponse::error(404, u"not_found"_s, u"That request is gone."_s);
              });
    }
    route("GET", u"/api/v1/media/requests"_s, [this](const FakeRequest &, const QString &me) {
        return FakeResponse::data(QJsonObject{{"files", m_removed.value(me)}});
    });
    // Closes the requests on each removed file with this media id and answers with success even
    // when none matches. The changed copy is put back into the array, as JSON values are not
    // edited in place here.
    route("POST", u"/api/v1/media/{id}/requests/close"_s, [this](const FakeRequest &r, const QString &me) {
        QJsonArray &files = m_removed[me];
        for (int i = 0; i < files.size(); ++i) {
            QJsonObject file = files.at(i).toObject();
            if (file.value(u"media"_s).toObject().value(u"id"_s).toString() == r.param(u"id"_s)) {
                file.insert(u"requests_open"_s, false);
                files[i] = file;
            }
        }
        return FakeResponse::noContent();
    });
    // Puts a removed file back: it leaves the removed list and its media is answered with the
    // status "ready". A second restore of the same id finds nothing and gets 409 "not_removed".
    route("POST", u"/api/v1/media/{id}/restore"_s, [this](const FakeRequest &r, const QString &me) {
        QJsonArray &files = m_removed[me];
        for (int i = 0; i < files.size(); ++i) {
            const QJsonObject media = files.at(i).toObject().value(u"media"_s).toObject();
            if (media.value(u"id"_s).toString() != r.param(u"id"_s))
                continue;
            // Keeps the pair of removed media id and the "source_media_id" the client sent, so
            // that a test can check which upload replaced which file.
            m_restores.append(
                {media.value(u"id"_s).toString(), r.jsonObject().value(u"source_media_id"_s).toString()});
            // Removing while looping is fine only because the handler returns right after; media
            // is a copy and outlives the entry.
            files.removeAt(i);
            QJsonObject back = media;
            back.insert(u"status"_s, u"ready"_s);
            return FakeResponse::data(back);
        }
        return FakeResponse::error(409, u"not_removed"_s, u"This file is not removed."_s);
    });
    // Only notes the requested "mode" for the test to read. No item, chat file or removed file is
    // changed.
    route("DELETE", u"/api/v1/media/{id}"_s, [this](const FakeRequest &r, const QString &) {
        m_deleteModes.append(r.queryItem(u"mode"_s));
        return FakeResponse::noContent();
    });
}

FakeDrive::~FakeDrive()
{
    // The handlers on the server hold a pointer to this drive, so they must go before it does. The
    // server has to be still alive at this point.
    for (const auto &[method, pattern] : std::as_const(m_routes))
        m_server.removeRoute(method, pattern);
}

// Wraps a handler with the two checks that the drive routes share, and remembers the method and
// pattern for the destructor.
void FakeDrive::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    // The key under which refusals are looked up is built from the pattern, not from the requested
    // path: "PATCH /api/v1/drive/items/{id}", with the braces, covers a request for any item.
    const QString name = QString::fromLatin1(method) + u' ' + pattern;
    m_server.route(method, pattern, [this, name, handler](const FakeRequest &r) {
        // The user is checked before the refusals, so a request with an unknown token gets its 401
        // without using up a refusal meant for the next valid one.
        const std::optional<QString> me = m_conversation.userOf(r);
        if (!me)
            return FakeResponse::error(401, u"unauthorized"_s, u"Sign in again."_s);
        if (const auto it = m_refusals.constFind(name); it != m_refusals.cend()) {
            // Copied first, because erasing the entry ends the life of what the iterator points
            // to, while the answer still needs its fields.
            const Refusal refusal = *it;
            if (!refusal.always)
                m_refusals.erase(it);
            return FakeResponse::error(refusal.status, refusal.code, refusal.message, {}, refusal.details);
        }
        return handler(r, *me);
    });
    m_routes.append({method, pattern});
}

// The next signed-in request on this route gets the error and its handler does not run, so nothing
// is stored. The route text must equal the name built in route(): method, one space, pattern.
void FakeDrive::refuseNext(const QString &route, int status, const QString &code, const QString &message,
                           const QJsonValue &details)
{
    m_refusals.insert(route, {status, code, message, details, false});
}

void FakeDrive::refuseAlways(const QString &route, int status, const QString &code, const QString &message)
{
    // The last field keeps the refusal in place after it was used, until clearRefusals(). No
    // details are attached.
    m_refusals.insert(route, {status, code, message, QJsonValue::Undefined, true});
}

void FakeDrive::clearRefusals()
{
    m_refusals.clear();
}

// The url starts with the fake server's own origin, so a client that follows it comes back to this
// server. The creation time is the same for each record and says nothing about order.
QJsonObject FakeDrive::mediaRecord(const QString &id, const QString &mimeType, qint64 size,
                                   const QString &fileName, const QString &status) const
{
    return {{"id", id},
            {"mime_type", mimeType},
            {"file_size", size},
            {"status", status},
            {"file_name", fileName},
            {"url", m_server.origin() + u"/files/"_s + id},
            {"created_at", stamp(0)}};
}

// The common way in for files and folders, from requests and from tests. It does not check names,
// the parent or the storage limit; callers that need those checks make them first.
QJsonObject FakeDrive::newItem(const QString &me, const QString &kind, const QString &name,
                               const std::optional<QString> &parentId, const QJsonObject &media)
{
    // Links, chat messages and changes draw from the same counter, so item ids have gaps: after
    // item "i1" and link "l2" the next item is "i3". The number also sets the minute of the item's
    // times.
    ++m_ids;
    QJsonObject item{{"id", u"i%1"_s.arg(m_ids)},
                     {"kind", kind},
                     {"name", name},
                     {"parent_id", parentId ? QJsonValue(*parentId) : QJsonValue(QJsonValue::Null)},
                     {"starred", false},
                     {"trashed_at", QJsonValue::Null},
                     {"size", media.value(u"file_size"_s).toInteger()},
                     {"in_chats", false},
                     {"link_count", 0},
                     {"created_at", stamp(m_ids)},
                     {"updated_at", stamp(m_ids)}};
    if (kind == u"folder"_s)
        item.insert(u"child_count"_s, 0);
    else
        item.insert(u"media"_s, media);
    m_items[me].append(item);
    // The parent folder has one entry more now, so its count must be renewed before anyone lists
    // it.
    recount(me);
    return item;
}

QString FakeDrive::addFolder(const QString &userId, const QString &name,
                             const std::optional<QString> &parentId)
{
    return newItem(userId, u"folder"_s, name, parentId, {}).value(u"id"_s).toString();
}

QString FakeDrive::addFile(const QString &userId, const QString &name, const QString &mimeType, qint64 size,
                           const std::optional<QString> &parentId, const QJsonObject &extra)
{
    // Takes the number newItem() is about to use, so that item and media match: with the counter
    // at 4, item "i5" gets media "m-5". Nothing may raise the counter between this line and that
    // call.
    const QString mediaId = u"m-%1"_s.arg(m_ids + 1);
    QJsonObject item = newItem(userId, u"file"_s, name, parentId, mediaRecord(mediaId, mimeType, size, name));
    const QString id = item.value(u"id"_s).toString();
    // The extra keys go into the stored item after it was built, so they win over the defaults of
    // newItem(). The local copy is not updated and serves only for its id.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        setItemField(userId, id, it.key(), it.value());
    return id;
}

// Gives a copy, so changing the result does not change the drive; use setItemField() or find() for
// that. An unknown id gives an empty object, which callers test with isEmpty(). Items in the trash
// are found too.
QJsonObject FakeDrive::item(const QString &userId, const QString &itemId) const
{
    for (const QJsonObject &i : m_items.value(userId)) {
        if (i.value(u"id"_s).toString() == itemId)
            return i;
    }
    return {};
}

// Writes the value as it is, without checks and without recount(). An unknown item is ignored.
void FakeDrive::setItemField(const QString &userId, const QString &itemId, const QString &key,
                             const QJsonValue &value)
{
    if (QJsonObject *i = find(userId, itemId))
        i->insert(key, value);
}

// The pointer leads into the user's stored list, so writes through it take effect at once. Adding
// or removing items may move the entries, so don't keep it across such calls.
QJsonObject *FakeDrive::find(const QString &me, const QString &itemId)
{
    for (QJsonObject &i : m_items[me]) {
        if (i.value(u"id"_s).toString() == itemId)
            return &i;
    }
    return nullptr;
}

// Counts from scratch instead of adding or subtracting, so it can follow any change of parent or
// trash state. Only direct children count: a folder holding one live file, one trashed file and a
// live subfolder with ten files gets 2.
void FakeDrive::recount(const QString &me)
{
    // Folders know how many live entries they hold.
    QList<QJsonObject> &items = m_items[me];
    for (QJsonObject &folder : items) {
        if (folder.value(u"kind"_s) != u"folder"_s)
            continue;
        const QString id = folder.value(u"id"_s).toString();
        const auto count = std::count_if(items.cbegin(), items.cend(), [&](const QJsonObject &i) {
            return i.value(u"parent_id"_s).toString() == id && !i.value(u"trashed_at"_s).isString() ? true
                                                                                                    : false;
        });
        folder.insert(u"child_count"_s, qint64(count));
    }
}

// Names clash only among live entries of the same folder, ignoring case; no parent on both sides
// means both are at the top level. The id in except is left out, so renaming "Photos" to "photos"
// does not clash with the item itself.
bool FakeDrive::nameTaken(const QString &me, const std::optional<QString> &parentId, const QString &name,
                          const QString &except) const
{
    const QList<QJsonObject> items = m_items.value(me);
    return std::any_of(items.cbegin(), items.cend(), [&](const QJsonObject &i) {
        return i.value(u"id"_s).toString() != except && optText(i.value(u"parent_id"_s)) == parentId &&
               !optText(i.value(u"trashed_at"_s)) &&
               i.value(u"name"_s).toString().compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Walks from the folder up to the top and puts each step in front, so the outermost folder comes
// first: for i3 inside i1 the path is i1, i3. It ends at an entry without a parent or at an id
// that is not found. The top level itself has an empty path.
QJsonArray FakeDrive::pathOf(const QString &me, const std::optional<QString> &folderId) const
{
    QJsonArray path;
    std::optional<QString> at = folderId;
    while (at) {
        const QJsonObject folder = item(me, *at);
        if (folder.isEmpty())
            break;
        path.prepend(QJsonObject{{"id", *at}, {"name", folder.value(u"name"_s)}});
        at = optText(folder.value(u"parent_id"_s));
    }
    return path;
}

FakeResponse FakeDrive::paged(const QJsonArray &all, const FakeRequest &r, const QString &listKey,
                              const QJsonObject &extra) const
{
    // The cursor is simply the position of the next entry as text, and a request without one
    // starts at 0. With 5 entries and a page size of 2 the cursors given are "2", "4" and then
    // null.
    const int from = r.queryItem(u"cursor"_s).toInt();
    QJsonArray page;
    for (int i = from; i < all.size() && i < from + pageSize; ++i)
        page.append(all.at(i));
    // The list and the cursor are inserted after the extra keys, so they replace an extra key of
    // the same name.
    QJsonObject answer = extra;
    answer.insert(listKey, page);
    answer.insert(u"next_cursor"_s, from + pageSize < all.size()
                                        ? QJsonValue(QString::number(from + pageSize))
                                        : QJsonValue(QJsonValue::Null));
    return FakeResponse::data(answer);
}

FakeResponse FakeDrive::list(const FakeRequest &r, const QString &me) const
{
    const QString view = r.queryItem(u"view"_s).isEmpty() ? u"all"_s : r.queryItem(u"view"_s);
    const QString q = r.queryItem(u"q"_s);
    const std::optional<QString> parent =
        r.queryItem(u"parent_id"_s).isEmpty() ? std::nullopt : std::optional(r.queryItem(u"parent_id"_s));
    if (parent && item(me, *parent).isEmpty())
        return FakeResponse::error(404, u"item_not_found"_s, u"Folder not found."_s);
    QList<QJsonObject> shown;
    for (const QJsonObject &i : m_items.value(me)) {
        const bool trashed = optText(i.value(u"trashed_at"_s)).has_value();
        bool keep = false;
        // The order of these cases matters. The trash view shows trashed entries only and ignores
        // the search text; from then on trashed entries are out. A search looks through all
        // folders and comes before "starred" and "recent", and only the last case is limited to
        // the asked folder.
        if (view == u"trash"_s)
            keep = trashed;
        else if (trashed)
            keep = false;
        else if (!q.isEmpty())
            keep = i.value(u"name"_s).toString().contains(q, Qt::CaseInsensitive);
        else if (view == u"starred"_s)
            keep = i.value(u"starred"_s).toBool();
        else if (view == u"recent"_s)
            keep = i.value(u"kind"_s) != u"folder"_s;
        else
            keep = optText(i.value(u"parent_id"_s)) == parent;
        if (keep)
            shown.append(i);
    }
    const QString sort = r.queryItem(u"sort"_s).isEmpty() ? u"name"_s : r.queryItem(u"sort"_s);
    const bool desc = r.queryItem(u"order"_s) == u"desc"_s;
    std::stable_sort(shown.begin(), shown.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        // Folders first, as the server lists them.
        const bool fa = a.value(u"kind"_s) == u"folder"_s;
        const bool fb = b.value(u"kind"_s) == u"folder"_s;
        // Decided before the direction is applied, so folders stay on top in descending order too.
        if (fa != fb)
            return fa;
        // A sort key other than "size" or "date" sorts by name, ignoring case. Dates compare as
        // text, which matches time order for the texts stamp() makes.
        int c = 0;
        if (sort == u"size"_s)
            c = a.value(u"size"_s).toInteger() < b.value(u"size"_s).toInteger() ? -1 : 1;
        else if (sort == u"date"_s)
            c = a.value(u"updated_at"_s).toString().compare(b.value(u"updated_at"_s).toString());
        else
            c = a.value(u"name"_s).toString().compare(b.value(u"name"_s).toString(), Qt::CaseInsensitive);
        return desc ? c > 0 : c < 0;
    });
    QJsonArray all;
    for (const QJsonObject &i : shown)
        all.append(i);
    // Only a plain folder view has a path; searches and the other views mix entries from different
    // folders and get an empty one.
    return paged(all, r, u"items"_s,
                 {{"path", view == u"all"_s && q.isEmpty() ? pathOf(me, parent) : QJsonArray()}});
}

// Gives the error to answer with, or nullopt when the bytes fit. Reaching the limit exactly is
// allowed: with a limit of 100 and 90 used, 10 more pass and 11 are refused. The details report
// the use before the refused addition.
std::optional<FakeResponse> FakeDrive::storageFull(const QString &me, qint64 adding) const
{
    const qint64 used = usedBy(me);
    if (used + adding <= limit)
        return std::nullopt;
    return FakeResponse::error(403, u"storage_full"_s, u"Your storage is full."_s, {},
                               QJsonObject{{"used", used}, {"limit", limit}});
}

FakeResponse FakeDrive::addItem(const FakeRequest &r, const QString &me)
{
    const QJsonObject body = r.jsonObject();
    const QString mediaId = body.value(u"media_id"_s).toString();
    const std::optional<QString> parent = optText(body.value(u"parent_id"_s));
    // The target must be a folder that is not in the trash; a file's id as parent gets the same
    // 404 as an unknown one.
    if (parent) {
        const QJsonObject folder = item(me, *parent);
        if (folder.isEmpty() || folder.value(u"kind"_s) != u"folder"_s ||
            optText(folder.value(u"trashed_at"_s)))
            return FakeResponse::error(404, u"item_not_found"_s, u"Folder not found."_s);
    }
    // The media comes from the test's mediaSource when one is set, but a chat file of this user
    // with the same id takes precedence. If neither knows the id, an empty binary record named
    // after the id stands in, so an upload needs no set-up.
    QJsonObject media = mediaSource ? mediaSource(mediaId) : QJsonObject();
    for (const QJsonObject &file : m_chatFiles.value(me)) {
        if (file.value(u"media"_s).toObject().value(u"id"_s).toString() == mediaId)
            media = file.value(u"media"_s).toObject();
    }
    if (media.isEmpty())
        media = mediaRecord(mediaId, u"application/octet-stream"_s, 0, mediaId);
    // Checked before newItem(), so a refused file leaves no trace in the drive.
    if (const auto full = storageFull(me, media.value(u"file_size"_s).toInteger()))
        return *full;
    return FakeResponse::data(newItem(me, u"file"_s, media.value(u"file_name"_s).toString(), parent, media));
}

FakeResponse FakeDrive::save(const FakeRequest &r, const QString &me)
{
    // Saving from a share link is left to the sharedSave hook. Without that hook the request goes
    // on as a save by "media_id".
    if (r.jsonObject().contains(u"code"_s) && sharedSave)
        return sharedSave(r, me);
    const QString mediaId = r.jsonObject().value(u"media_id"_s).toString();
    // Only files in this user's own chats can be saved, and the copy lands at the top level.
    for (const QJsonObject &file : m_chatFiles.value(me)) {
        const QJsonObject media = file.value(u"media"_s).toObject();
        if (media.value(u"id"_s).toString() != mediaId)
            continue;
        // The server keeps protected content in its chat.
        if (m_protected.contains(mediaId))
            return FakeResponse::error(403, u"content_protected"_s, u"Saving is restricted in this chat."_s);
        if (const auto full = storageFull(me, media.value(u"file_size"_s).toInteger()))
            return *full;
        return FakeResponse::data(newItem(me, u"file"_s, media.value(u"file_name"_s).toString(), {}, media));
    }
    return FakeResponse::error(404, u"media_not_found"_s, u"No such file."_s);
}

FakeResponse FakeDrive::createFolder(const FakeRequest &r, const QString &me)
{
    const QJsonObject body = r.jsonObject();
    const QString name = body.value(u"name"_s).toString();
    const std::optional<QString> parent = optText(body.value(u"parent_id"_s));
    if (parent && item(me, *parent).isEmpty())
        return FakeResponse::error(404, u"item_not_found"_s, u"Folder not found."_s);
    // Compared with live entries of either kind, so a file's name blocks a folder too.
    if (nameTaken(me, parent, name))
        return FakeResponse::error(409, u"name_taken"_s, u"An item with that name is already there."_s);
    return FakeResponse::data(newItem(me, u"folder"_s, name, parent, {}));
}

FakeResponse FakeDrive::update(const FakeRequest &r, const QString &me)
{
    const QString id = r.param(u"id"_s);
    QJsonObject *i = find(me, id);
    if (!i)
        return FakeResponse::error(404, u"item_not_found"_s, u"Item not found."_s);
    const QJsonObject body = r.jsonObject();
    // Tests for the key rather than its value: an absent "parent_id" leaves the item where it is,
    // while null moves it to the top level.
    if (body.contains(u"parent_id"_s)) {
        const std::optional<QString> parent = optText(body.value(u"parent_id"_s));
        if (parent && item(me, *parent).isEmpty())
            return FakeResponse::error(404, u"item_not_found"_s, u"Folder not found."_s);
        i = find(me, id);
        i->insert(u"parent_id"_s, body.value(u"parent_id"_s));
    }
    if (body.contains(u"name"_s)) {
        const QString name = body.value(u"name"_s).toString();
        // The parent is read from the item after the move above, so a request that moves and
        // renames compares the name with the entries of the new folder.
        if (nameTaken(me, optText(i->value(u"parent_id"_s)), name, id))
            return FakeResponse::error(409, u"name_taken"_s, u"An item with that name is already there."_s);
        i->insert(u"name"_s, name);
    }
    if (body.contains(u"starred"_s))
        i->insert(u"starred"_s, body.value(u"starred"_s).toBool());
    // Raises the counter only for a later time; no new id is given out.
    i->insert(u"updated_at"_s, stamp(++m_ids));
    const QJsonObject answer = *i;
    // A move changes the counts of both the old and the new folder. The answer was copied before,
    // and the item's own count does not depend on where it lies.
    recount(me);
    return FakeResponse::data(answer);
}

// Serves both directions. Only the named entry is marked; what lies inside a folder keeps its own
// state.
FakeResponse FakeDrive::trash(const FakeRequest &r, const QString &me, bool restore)
{
    QJsonObject *i = find(me, r.param(u"id"_s));
    if (!i)
        return FakeResponse::error(404, u"item_not_found"_s, u"Item not found."_s);
    // A file that chats still show can't be trashed, but restoring is not held back by this.
    if (!restore && i->value(u"in_chats"_s).toBool())
        return FakeResponse::error(409, u"in_chats"_s, u"Chats still show this file."_s);
    // Dropping the key is enough, since readers treat an absent "trashed_at" like null. The parent
    // was kept, so the item returns to its old folder.
    if (restore)
        i->remove(u"trashed_at"_s);
    else
        i->insert(u"trashed_at"_s, stamp(++m_ids));
    const QJsonObject answer = *i;
    recount(me);
    return FakeResponse::data(answer);
}

// Deletes at once, whether or not the item was in the trash. The check for chats is the same as in
// trash() and comes before anything is removed.
FakeResponse FakeDrive::remove(const FakeRequest &r, const QString &me)
{
    const QString id = r.param(u"id"_s);
    const QJsonObject found = item(me, id);
    if (found.isEmpty())
        return FakeResponse::error(404, u"item_not_found"_s, u"Item not found."_s);
    if (found.value(u"in_chats"_s).toBool())
        return FakeResponse::error(409, u"in_chats"_s, u"Chats still show this file."_s);
    m_items[me].removeIf([&](const QJsonObject &i) { return i.value(u"id"_s).toString() == id; });
    recount(me);
    return FakeResponse::noContent();
}

// Stores a file as seen in a chat. It takes no drive space until it is saved as an item.
// "direction" is kept to filter by and is taken out again in chatFiles().
QJsonObject FakeDrive::addChatFile(const QString &userId, const QString &direction, const QJsonObject &media,
                                   const QString &chatId, const QString &chatTitle, const QString &senderName,
                                   const QString &sentAt, bool contentProtected)
{
    const QJsonObject file{{"media", media},       {"message_id", u"msg-%1"_s.arg(++m_ids)},
                           {"chat_id", chatId},    {"chat_title", chatTitle},
                           {"sender_id", u"u2"_s}, {"sender_name", senderName},
                           {"sent_at", sentAt},    {"direction", direction}};
    m_chatFiles[userId].append(file);
    // Protection hangs on the media id alone, so it holds for each user whose chat files contain
    // that media.
    if (contentProtected)
        m_protected.insert(media.value(u"id"_s).toString());
    return file;
}

void FakeDrive::setChatFileStatus(const QString &userId, const QString &mediaId, const QString &status)
{
    QList<QJsonObject> &files = m_chatFiles[userId];
    // Goes backwards so that removing an entry does not shift those still to be visited. An empty
    // status removes the file from the list; any other text replaces the status in each matching
    // entry.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        QJsonObject media = files[i].value(u"media"_s).toObject();
        if (media.value(u"id"_s).toString() != mediaId)
            continue;
        if (status.isEmpty()) {
            files.removeAt(i);
            continue;
        }
        media.insert(u"status"_s, status);
        // The media object is a copy taken out of the file, so it has to be put back for the new
        // status to show.
        files[i].insert(u"media"_s, media);
    }
}

// Builds an entry in the form the "shared-with-me" route lists. The item is used as given and need
// not exist in any drive here.
void FakeDrive::addSharedWithMe(const QString &userId, const QString &code, const QJsonObject &item,
                                const QJsonValue &owner)
{
    m_shared[userId].append(
        QJsonObject{{"link", QJsonObject{{"code", code}, {"url", m_server.origin() + u"/s/"_s + code}}},
                    {"item", item},
                    {"owner", owner}});
}

FakeResponse FakeDrive::chatFiles(const FakeRequest &r, const QString &me) const
{
    static const QHash<QString, QString> prefixes{
        {u"photos"_s, u"image/"_s}, {u"videos"_s, u"video/"_s}, {u"audio"_s, u"audio/"_s}};
    const QString direction = r.queryItem(u"direction"_s);
    const QString category = r.queryItem(u"category"_s);
    const QString q = r.queryItem(u"q"_s);
    QJsonArray all;
    for (const QJsonObject &file : m_chatFiles.value(me)) {
        const QJsonObject media = file.value(u"media"_s).toObject();
        const QString mime = media.value(u"mime_type"_s).toString();
        // The direction must match exactly; the category and the search text then narrow the
        // result further.
        bool keep = file.value(u"direction"_s).toString() == direction;
        // Documents are what remains: a PDF or a zip file qualifies, anything with an image, video
        // or audio type does not.
        if (category == u"documents"_s)
            keep = keep && !mime.startsWith(u"image/"_s) && !mime.startsWith(u"video/"_s) &&
                   !mime.startsWith(u"audio/"_s);
        else if (!category.isEmpty())
            keep = keep && mime.startsWith(prefixes.value(category));
        if (!q.isEmpty())
            keep = keep && media.value(u"file_name"_s).toString().contains(q, Qt::CaseInsensitive);
        if (keep) {
            QJsonObject shown = file;
            shown.remove(u"direction"_s);
            all.append(shown);
        }
    }
    return paged(all, r, u"files"_s);
}

// Trashed items count too, so moving a file to the trash frees nothing; deleting it or emptying
// the trash does. Folders have size 0.
qint64 FakeDrive::usedBy(const QString &userId) const
{
    qint64 used = 0;
    for (const QJsonObject &i : m_items.value(userId))
        used += i.value(u"size"_s).toInteger();
    return used;
}

// "trash_bytes" is a part of "used", not an addition to it: a live file of 30 bytes and a trashed
// one of 20 give 50 used and 20 in the trash. The single category takes the whole sum whatever the
// file types are.
FakeResponse FakeDrive::usage(const QString &me) const
{
    qint64 trash = 0;
    for (const QJsonObject &i : m_items.value(me)) {
        if (optText(i.value(u"trashed_at"_s)))
            trash += i.value(u"size"_s).toInteger();
    }
    const qint64 used = usedBy(me);
    QJsonObject answer{
        {"used", used},
        {"over_limit", used > limit},
        {"categories", QJsonArray{QJsonObject{{"category", "documents"}, {"bytes", used}, {"files", 1}}}},
        {"trash_bytes", trash}};
    // Leaves the key out entirely, for a client that must cope without a limit; "over_limit" is
    // still worked out from it.
    if (!omitLimit)
        answer.insert(u"limit"_s, limit);
    return FakeResponse::data(answer);
}

// Changing items sends no event by itself, so a test calls this when the client should hear of the
// present use.
void FakeDrive::pushUsage(const QString &userId)
{
    m_conversation.pushToUser(userId, u"storage.usage"_s, {{"used", usedBy(userId)}, {"limit", limit}});
}

void FakeDrive::push(const QString &userId, const QString &event, const QJsonObject &data)
{
    m_conversation.pushToUser(userId, event, data);
}

// Stores a link without checks; an unknown item gives a link with an empty name and the kind
// "file". Folders have no media, so their links carry no "mime_type".
QString FakeDrive::addLink(const QString &userId, const QString &itemId, const QString &access,
                           const QJsonObject &extra)
{
    ++m_ids;
    const QJsonObject target = item(userId, itemId);
    const QString id = u"l%1"_s.arg(m_ids);
    QJsonObject link{{"id", id},
                     {"url", u"https://kestrano.test/s/"_s + id},
                     {"item_id", itemId},
                     {"access", access},
                     {"has_password", access == u"password"_s},
                     {"expires_at", QJsonValue::Null},
                     {"disabled", false},
                     {"view_count", 0},
                     {"download_count", 0},
                     {"created_at", stamp(m_ids)},
                     {"item_name", target.value(u"name"_s).toString()},
                     {"item_kind", target.value(u"kind"_s).toString(u"file"_s)},
                     {"taken_down", false}};
    if (const QJsonObject media = target.value(u"media"_s).toObject(); !media.isEmpty())
        link.insert(u"mime_type"_s, media.value(u"mime_type"_s));
    // Applied last so that a test or createLink() can override any default, such as "expires_at"
    // or "taken_down".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        link.insert(it.key(), it.value());
    // New links go to the front; createLink() relies on this to pick up the one it has just made.
    m_links[userId].prepend(link);
    return id;
}

namespace {

// The server's checks of a link's password and access; an empty text when
// they pass.
QString linkProblem(const QString &access, const QJsonValue &password)
{
    static const QStringList kinds{u"anyone"_s, u"password"_s, u"approved"_s};
    if (!kinds.contains(access))
        return u"Pick who can open the link."_s;
    // Lengths of 8 and 128 are both accepted. A password that is not a text passes, because
    // whether one is required depends on the link and is decided by the callers.
    if (password.isString() && (password.toString().size() < 8 || password.toString().size() > 128))
        return u"Use a password of 8 to 128 characters."_s;
    return {};
}

} // namespace

FakeResponse FakeDrive::createLink(const FakeRequest &r, const QString &me)
{
    const QString itemId = r.param(u"id"_s);
    if (item(me, itemId).isEmpty())
        return FakeResponse::error(404, u"not_found"_s, u"That item is gone."_s);
    const QJsonObject body = r.jsonObject();
    const QString access = body.value(u"access"_s).toString(u"anyone"_s);
    const QJsonValue password = body.value(u"password"_s);
    if (const QString problem = linkProblem(access, password); !problem.isEmpty())
        return FakeResponse::error(400, u"invalid_request"_s, problem);
    if (access == u"password"_s && !password.isString())
        return FakeResponse::error(400, u"invalid_request"_s, u"Set a password for the link."_s);
    // Recorded after the checks, so a refused creation leaves no body here.
    m_linkBodies.append(body);
    const QString id =
        addLink(me, itemId, access,
                {{"has_password", access == u"password"_s},
                 {"expires_at",
                  body.value(u"expires_at"_s).isString() ? body.value(u"expires_at"_s) : QJsonValue::Null}});
    // addLink() gives only the id, so the full link is read from the front of the list.
    return FakeResponse::data(m_links.value(me).first());
}

FakeResponse FakeDrive::updateLink(const FakeRequest &r, const QString &me)
{
    const QJsonObject body = r.jsonObject();
    // Recorded before any check, unlike in createLink(): refused changes and those for unknown
    // links are kept as well.
    m_linkBodies.append(body);
    for (QJsonObject &link : m_links[me]) {
        if (link.value(u"id"_s).toString() != r.param(u"id"_s))
            continue;
        // The mere presence of "disabled" is refused for a link that was taken down, whichever
        // value it has; other changes still go through.
        if (link.value(u"taken_down"_s).toBool() && body.contains(u"disabled"_s))
            return FakeResponse::error(409, u"taken_down"_s, u"This link was taken down."_s);
        // A request without "access" keeps the link's present one. The checks that follow come
        // before the first insert, so a refused change leaves the link as it was.
        const QString access = body.value(u"access"_s).toString(link.value(u"access"_s).toString());
        if (const QString problem = linkProblem(access, body.value(u"password"_s)); !problem.isEmpty())
            return FakeResponse::error(400, u"invalid_request"_s, problem);
        // A new password is needed only when the link has none: going from "anyone" to "password"
        // requires it, while changing the expiry of a link that already has one does not.
        if (access == u"password"_s && !body.value(u"password"_s).isString() &&
            !link.value(u"has_password"_s).toBool())
            return FakeResponse::error(400, u"invalid_request"_s, u"Set a password for the link."_s);
        link.insert(u"access"_s, access);
        // Only the fact that there is a password is kept. Switching to another access clears it,
        // so going back to "password" needs a new one.
        link.insert(u"has_password"_s, access == u"password"_s);
        // Null is a valid value here and takes the expiry away, which is why the key is tested and
        // not its type.
        if (body.contains(u"expires_at"_s))
            link.insert(u"expires_at"_s, body.value(u"expires_at"_s));
        if (body.value(u"disabled"_s).isBool())
            link.insert(u"disabled"_s, body.value(u"disabled"_s));
        return FakeResponse::data(link);
    }
    return FakeResponse::error(404, u"not_found"_s, u"That link is gone."_s);
}

// An unknown id changes nothing; the DELETE route sees that from the unchanged size of the list.
void FakeDrive::removeLink(const QString &userId, const QString &linkId)
{
    m_links[userId].removeIf(
        [&linkId](const QJsonObject &l) { return l.value(u"id"_s).toString() == linkId; });
}
