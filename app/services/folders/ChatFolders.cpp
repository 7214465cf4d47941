/*
 * Each call asks the server through ApiFolders or ApiChats and awaits the answer inside
 * forAccount(), inherited like server() from DomainService. Nothing is kept in members here, so a
 * caller works with the returned folders or chats.
 */
#include "services/folders/ChatFolders.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiFolders.h"
#include "core/net/ApiService.h"

QCoro::Task<QList<Folder>> ChatFolders::listFolders()
{
    co_return co_await forAccount(ApiFolders::listFolders(server()));
}

QCoro::Task<Folder> ChatFolders::createFolder(QString name)
{
    co_return co_await forAccount(ApiFolders::createFolder(server(), name));
}

QCoro::Task<Folder> ChatFolders::renameFolder(QString folderId, QString name)
{
    co_return co_await forAccount(ApiFolders::renameFolder(server(), folderId, name));
}

QCoro::Task<> ChatFolders::deleteFolder(QString folderId)
{
    co_await forAccount(ApiFolders::deleteFolder(server(), folderId));
}

QCoro::Task<Folder> ChatFolders::setFolderChats(QString folderId, QStringList chatIds)
{
    co_return co_await forAccount(ApiFolders::setFolderChats(server(), folderId, chatIds));
}

QCoro::Task<QList<Chat>> ChatFolders::archivedChats()
{
    // One request is made and only its page's data goes back, so the page's cursors do not reach
    // the caller.
    const Page<Chat> page = co_await forAccount(ApiChats::listChats(server(), std::nullopt, true));
    co_return page.data;
}
