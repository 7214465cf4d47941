#pragma once

#include "records/Chat.h"
#include "records/Folder.h"
#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QStringList>

// The home's chat folders and its archive, as the server keeps them. A
// refusal raises and changes nothing.
class ChatFolders : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    QCoro::Task<QList<Folder>> listFolders();
    QCoro::Task<Folder> createFolder(QString name);
    QCoro::Task<Folder> renameFolder(QString folderId, QString name);
    QCoro::Task<> deleteFolder(QString folderId);
    QCoro::Task<Folder> setFolderChats(QString folderId, QStringList chatIds);
    // The archived chats, read from the server each time (the store's list
    // holds the others).
    QCoro::Task<QList<Chat>> archivedChats();
};
