#pragma once

// The server's cloud drive in memory, installed on a FakeServer next to
// FakeConversation: listings of folders and sections with cursor paging
// ("/api/v1/drive/items"), folders, adding uploaded media and saving chat
// files, renaming, moving, starring, the Trash and deleting, the entries
// shared with the user, the files sent and received in chats, the storage
// usage, the access requests and removed files people asked for, and the
// drive's socket events. Records are built exactly as the client reads them.
//
//   FakeDrive drive(server, *conv);
//   const QString folder = drive.addFolder("u1", "Trip");
//   drive.addFile("u1", "a.jpg", "image/jpeg", 1234, folder);
//   drive.pageSize = 10;
#include "FakeConversation.h"
#include "FakeServer.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <optional>

class FakeDrive : public QObject {
    Q_OBJECT
public:
    FakeDrive(FakeServer &server, FakeConversation &conversation, QObject *parent = nullptr);
    ~FakeDrive() override;

    // --- the user's drive --------------------------------------------------------------------
    QString addFolder(const QString &userId, const QString &name,
                      const std::optional<QString> &parentId = {});
    // A file item with its media record; gives the item id.
    QString addFile(const QString &userId, const QString &name, const QString &mimeType, qint64 size,
                    const std::optional<QString> &parentId = {}, const QJsonObject &extra = {});
    QJsonObject item(const QString &userId, const QString &itemId) const;
    QList<QJsonObject> items(const QString &userId) const { return m_items.value(userId); }
    void setItemField(const QString &userId, const QString &itemId, const QString &key,
                      const QJsonValue &value);
    // A media record the uploads know (added by id when a test uploads it).
    QJsonObject mediaRecord(const QString &id, const QString &mimeType, qint64 size, const QString &fileName,
                            const QString &status = QStringLiteral("ready")) const;

    // Where media records of uploads come from (FakeMedia::record); unknown
    // ids without it read as an empty document.
    std::function<QJsonObject(const QString &mediaId)> mediaSource;

    // --- chat files and shared entries -------------------------------------------------------
    // A file in "Sent in chats" or "Received in chats"; protected files refuse being saved.
    QJsonObject addChatFile(const QString &userId, const QString &direction, const QJsonObject &media,
                            const QString &chatId, const QString &chatTitle, const QString &senderName,
                            const QString &sentAt, bool contentProtected = false);
    // The chat file of that media: its media's status changed (an empty status
    // takes the file out of its folder, as when its message is deleted).
    void setChatFileStatus(const QString &userId, const QString &mediaId, const QString &status);
    void addSharedWithMe(const QString &userId, const QString &code, const QJsonObject &item,
                         const QJsonValue &owner);

    // --- storage ----------------------------------------------------------------------------
    qint64 limit = 5LL * 1024 * 1024 * 1024;
    // Leaves "limit" out of the usage answer.
    bool omitLimit = false;
    qint64 usedBy(const QString &userId) const;
    void pushUsage(const QString &userId);
    void addAccessRequest(const QString &userId, const QJsonObject &request)
    {
        m_access[userId].append(request);
    }
    void addRemovedFile(const QString &userId, const QJsonObject &file) { m_removed[userId].append(file); }
    QJsonArray accessRequests(const QString &userId) const { return m_access.value(userId); }
    QJsonArray removedFiles(const QString &userId) const { return m_removed.value(userId); }
    // The source media of each restore, by removed media id, in order.
    QList<QPair<QString, QString>> restores() const { return m_restores; }
    // Pushes a drive event to every socket of the user.
    void push(const QString &userId, const QString &event, const QJsonObject &data = {});

    // --- share links ---------------------------------------------------------------------
    // A link of the item ("anyone", "password" or "approved") with the item's
    // name and kind; `extra` overrides any key. Gives the link id. The user's
    // links list newest first (the last added leads).
    QString addLink(const QString &userId, const QString &itemId,
                    const QString &access = QStringLiteral("anyone"), const QJsonObject &extra = {});
    void removeLink(const QString &userId, const QString &linkId);
    QList<QJsonObject> links(const QString &userId) const { return m_links.value(userId); }
    // The bodies of link creates and updates, in order (passwords included:
    // tests compare them, never print them).
    QList<QJsonObject> linkBodies() const { return m_linkBodies; }

    // --- public shares ------------------------------------------------------------------------
    // Saves of a shared item ({"code", "item_id"}) go here (FakePublicShare sets it).
    std::function<FakeResponse(const FakeRequest &, const QString &me)> sharedSave;

    // --- paging, refusals and held answers --------------------------------------------------
    int pageSize = 50;
    // The next request of that route (for example "POST /api/v1/drive/items/{id}/trash") is refused.
    void refuseNext(const QString &route, int status, const QString &code, const QString &message = {},
                    const QJsonValue &details = QJsonValue::Undefined);
    // Every refusal of that route from now on, until cleared.
    void refuseAlways(const QString &route, int status, const QString &code, const QString &message = {});
    void clearRefusals();
    // The mode of every media delete, in order.
    QStringList deleteModes() const { return m_deleteModes; }

private:
    using Handler = std::function<FakeResponse(const FakeRequest &, const QString &me)>;
    struct Refusal {
        int status = 400;
        QString code;
        QString message;
        QJsonValue details;
        bool always = false;
    };
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    FakeResponse list(const FakeRequest &r, const QString &me) const;
    FakeResponse addItem(const FakeRequest &r, const QString &me);
    FakeResponse save(const FakeRequest &r, const QString &me);
    FakeResponse createFolder(const FakeRequest &r, const QString &me);
    FakeResponse update(const FakeRequest &r, const QString &me);
    FakeResponse trash(const FakeRequest &r, const QString &me, bool restore);
    FakeResponse remove(const FakeRequest &r, const QString &me);
    FakeResponse chatFiles(const FakeRequest &r, const QString &me) const;
    FakeResponse usage(const QString &me) const;
    FakeResponse createLink(const FakeRequest &r, const QString &me);
    FakeResponse updateLink(const FakeRequest &r, const QString &me);
    FakeResponse paged(const QJsonArray &all, const FakeRequest &r, const QString &listKey,
                       const QJsonObject &extra = {}) const;
    std::optional<FakeResponse> storageFull(const QString &me, qint64 adding) const;
    QJsonObject *find(const QString &me, const QString &itemId);
    bool nameTaken(const QString &me, const std::optional<QString> &parentId, const QString &name,
                   const QString &except = {}) const;
    QJsonObject newItem(const QString &me, const QString &kind, const QString &name,
                        const std::optional<QString> &parentId, const QJsonObject &media);
    QJsonArray pathOf(const QString &me, const std::optional<QString> &folderId) const;
    void recount(const QString &me);

    FakeServer &m_server;
    FakeConversation &m_conversation;
    QList<QPair<QByteArray, QString>> m_routes;
    QHash<QString, QList<QJsonObject>> m_items;     // user → drive items
    QHash<QString, QList<QJsonObject>> m_chatFiles; // user → chat files (with "direction")
    QHash<QString, QJsonArray> m_shared;            // user → shared-with-me entries
    QHash<QString, QJsonArray> m_access;
    QHash<QString, QJsonArray> m_removed;
    QHash<QString, QList<QJsonObject>> m_links; // user → links, newest first
    QList<QPair<QString, QString>> m_restores;
    QList<QJsonObject> m_linkBodies;
    QSet<QString> m_protected; // media ids of content-protected chat files
    QHash<QString, Refusal> m_refusals;
    QStringList m_deleteModes;
    int m_ids = 0;
};
