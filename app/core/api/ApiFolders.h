#pragma once

#include "records/Folder.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ApiService;

// The endpoints on the account's chat folders ("/api/v1/folders").
class ApiFolders {
public:
    ApiFolders() = delete;

    static QCoro::Task<QList<Folder>> listFolders(ApiService &api);
    static QCoro::Task<Folder> createFolder(ApiService &api, QString name);
    static QCoro::Task<Folder> renameFolder(ApiService &api, QString folderId, QString name);
    static QCoro::Task<> deleteFolder(ApiService &api, QString folderId);
    // `chatIds` is the folder's whole new content.
    static QCoro::Task<Folder> setFolderChats(ApiService &api, QString folderId, QStringList chatIds);
};
