#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "records/Folder.h"

#include <QCoro/QCoroTask>
#include <QtCore/QSet>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class ChatFolders;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The folder settings: every folder with its chat count, created, renamed,
// deleted and filled from here. The operations are also what the chat list's
// folder-chip menu runs; each answers true when the server took a change.
class ChatFoldersScreen : public HomePage {
    Q_OBJECT
public:
    explicit ChatFoldersScreen(QWidget *parent = nullptr);

    QCoro::Task<> load();
    const QList<Folder> &folders() const { return m_folders; }
    bool loading() const { return m_loading; }

    static QCoro::Task<bool> createFolder(QWidget *context);
    static QCoro::Task<bool> renameFolder(QWidget *context, Folder folder);
    static QCoro::Task<bool> deleteFolder(QWidget *context, Folder folder);
    static QCoro::Task<bool> chooseFolderChats(QWidget *context, Folder folder);
    // The menu of a folder chip: choose chats, rename, delete.
    static QCoro::Task<> folderMenu(QWidget *context, Folder folder, QPoint globalPos);

    // What "Save" sends: the chosen chats, plus the folder's members the sheet
    // did not offer (archived, service, or not loaded yet), which it keeps.
    static QStringList savedChatIds(const QStringList &members, const QList<Chat> &candidates,
                                    const QSet<QString> &selection);

private:
    void show();
    QWidget *row(const Folder &folder);
    // Runs one server change; its failure shows in a snack bar.
    static QCoro::Task<bool> folderChange(QWidget *context,
                                          std::function<QCoro::Task<>(ChatFolders &)> action);

    QList<Folder> m_folders;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_loads = 0;
};

// The name of a new or renamed folder: up to 40 characters, never blank.
class FolderNameDialog : public QDialog {
    Q_OBJECT
public:
    FolderNameDialog(QWidget *context, const std::optional<QString> &initial);
    QString name() const;
    QLineEdit *field() const { return m_field; }
    // Closes with the trimmed name; does nothing for a blank one.
    void save();

private:
    QLineEdit *m_field = nullptr;
};

// The sheet choosing a folder's chats: the candidates with their avatars and
// kinds, a search over their titles from nine candidates on, and "Save".
class FolderChatsSheet : public QDialog {
    Q_OBJECT
public:
    FolderChatsSheet(QWidget *context, const Folder &folder, const QList<Chat> &candidates,
                     const QSet<QString> &selection);
    const QSet<QString> &selection() const { return m_selection; }
    void setSearch(const QString &text);
    // The second line of a candidate.
    static QString kindLine(const Chat &chat);

private:
    void rebuild();

    Folder m_folder;
    QList<Chat> m_candidates;
    QSet<QString> m_selection;
    QString m_search;
    QLabel *m_count = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_rowsHost = nullptr;
};
