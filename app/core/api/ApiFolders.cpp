/*
 * Turns each operation on chat folders into one request and reads the answer back into Folder
 * values. The coroutines take ids, names and lists by value, because a reference to a caller's
 * temporary could dangle once co_await suspends; only the ApiService is borrowed and must outlive
 * the task.
 */
#include "core/api/ApiFolders.h"

#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

#include <QtCore/QJsonArray>

namespace {

// Used for rename, delete and the chat list, so the id is escaped in one place.
QString folderPath(const QString &folderId)
{
    return QStringLiteral("/api/v1/folders/") + ApiPath::segment(folderId);
}

QByteArray nameBody(const QString &name)
{
    return JsonBody().add(QStringLiteral("name"), name).text();
}

} // namespace

QCoro::Task<QList<Folder>> ApiFolders::listFolders(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/folders"));
    co_return ApiRecords::list(answer.data, &Folder::fromJson);
}

QCoro::Task<Folder> ApiFolders::createFolder(ApiService &api, QString name)
{
    const ApiAnswer answer = co_await api.request("POST", QStringLiteral("/api/v1/folders"), nameBody(name));
    co_return ApiRecords::one(answer, &Folder::fromJson);
}

QCoro::Task<Folder> ApiFolders::renameFolder(ApiService &api, QString folderId, QString name)
{
    const ApiAnswer answer = co_await api.request("PATCH", folderPath(folderId), nameBody(name));
    co_return ApiRecords::one(answer, &Folder::fromJson);
}

QCoro::Task<> ApiFolders::deleteFolder(ApiService &api, QString folderId)
{
    co_await api.remove(folderPath(folderId));
}

QCoro::Task<Folder> ApiFolders::setFolderChats(ApiService &api, QString folderId, QStringList chatIds)
{
    // The list replaces the old one: for a folder holding a and b, sending ["a"] drops b, and an
    // empty list sends [].
    const QByteArray body =
        JsonBody().add(QStringLiteral("chat_ids"), QJsonArray::fromStringList(chatIds)).text();
    const ApiAnswer answer =
        co_await api.request("PUT", folderPath(folderId) + QStringLiteral("/chats"), body);
    co_return ApiRecords::one(answer, &Folder::fromJson);
}
