// The home's own server work: chat folders, the archive, and deleting a
// group or a channel. A refusal raises and changes nothing here; what the
// store holds changes only with the server's answer.
#include "services/ChatsStore.h"

#include "core/api/ApiChats.h"
#include "core/api/ApiFolders.h"
#include "core/net/ApiService.h"

QCoro::Task<QList<Folder>> ChatsStore::listFolders()
{
    co_return co_await ApiFolders::listFolders(server());
}

QCoro::Task<Folder> ChatsStore::createFolder(QString name)
{
    co_return co_await ApiFolders::createFolder(server(), name);
}

QCoro::Task<Folder> ChatsStore::renameFolder(QString folderId, QString name)
{
    co_return co_await ApiFolders::renameFolder(server(), folderId, name);
}

QCoro::Task<> ChatsStore::deleteFolder(QString folderId)
{
    co_await ApiFolders::deleteFolder(server(), folderId);
}

QCoro::Task<Folder> ChatsStore::setFolderChats(QString folderId, QStringList chatIds)
{
    co_return co_await ApiFolders::setFolderChats(server(), folderId, chatIds);
}

QCoro::Task<QList<Chat>> ChatsStore::archivedChats()
{
    const Page<Chat> page = co_await ApiChats::listChats(server(), std::nullopt, true);
    co_return page.data;
}
