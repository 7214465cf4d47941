#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "records/GroupMember.h"

#include <QCoro/QCoroTask>
#include <QtCore/QSet>

#include <exception>
#include <optional>

class GroupAdmin;
class GroupMembersModel;
class MemberListView;
class QScrollArea;
class QVBoxLayout;
class SectionTextArea;
class SectionTextField;
class SettingsRow;
class StateStack;

// What the info pages of a group and of a channel share: the loaded chat, the
// error line, view and edit mode (back and Escape leave edit mode instead of
// closing), the head with photo, title and description, the quick actions,
// the three edit fields with their save, the photo, and leaving and deleting.
// Each page builds its own body and loads what it shows.
class ChatInfoPage : public HomePage {
    Q_OBJECT
public:
    // The words that differ between a group and a channel.
    struct Words {
        QString kind;        // "group" or "channel"
        QString loading;     // "Loading group…"
        QString viewTitle;   // "Group info"
        QString editTitle;   // "Edit group"
        QString namePrompt;  // "Group name"
        QString countNoun;   // "member"
        QString leaveAction; // "Leave"
        QString leaveTitle;  // "Leave "
        QString leaveBody;
        QString deleteBody;
        QString keyPrefix; // "group" or "channel"
    };

    const QString &chatId() const { return m_chatId; }
    const std::optional<Chat> &chat() const { return m_chat; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    bool editing() const { return m_editing; }
    bool saving() const { return m_saving; }
    bool deleting() const { return m_deleting; }
    SectionTextField *nameField() const { return m_name; }
    SectionTextArea *descriptionField() const { return m_description; }
    SectionTextArea *welcomeField() const { return m_welcome; }
    GroupMembersModel *membersModel() const { return m_model; }
    MemberListView *memberList() const { return m_list; }

    // (Re)loads the page; the loading state shows meanwhile.
    virtual QCoro::Task<> load() = 0;
    void startEditing();
    void stopEditing();
    // Closes the page as back does; in edit mode it only leaves edit mode.
    void requestClose();
    // Whether Save is enabled.
    virtual bool infoDirty() const;
    QCoro::Task<> saveInfo();
    QCoro::Task<> changePhoto();
    QCoro::Task<> removePhoto();
    QCoro::Task<> leave();
    QCoro::Task<> deleteChat();
    // Asks whom to hand the chat to; the page loads again after a transfer.
    QCoro::Task<> transferOwnership();
    // A member's menu entry ("tags", "rights", "delete_all", "remove", "ban").
    QCoro::Task<> runMemberAction(QString userId, QString key);
    void openMemberMenu(const QString &userId, QPoint globalPos);

protected:
    ChatInfoPage(QString chatId, Words words, QWidget *parent = nullptr);

    // Builds the body of the current mode into the column (after the error line).
    virtual void buildView(QVBoxLayout *column) = 0;
    virtual void buildEdit(QVBoxLayout *column) = 0;
    // Whether the pencil shows in view mode.
    virtual bool canEdit() const = 0;
    // Whether the welcome message is saved (and counts as a change).
    virtual bool editsWelcome() const { return true; }
    // How many the head and the footer count: "member_count", else the loaded ones.
    virtual qint64 memberCount() const = 0;

    // Redraws the page from its state; persistent widgets survive it.
    void refresh();
    // The column's scroll area, and the widgets a rebuild must keep.
    QScrollArea *scroll() const { return m_scroll; }
    void keep(QWidget *widget);
    GroupAdmin *admin() const;
    const Words &words() const { return m_words; }
    // Fills the three fields from the chat.
    void refillFields(const Chat &chat);
    // The chat shown is the server's last answer with the page's own changes
    // laid over it. Reads and changes are stamped in the order they begin:
    // the answer of a read begun before the answer shown is dropped, and a
    // change that answer cannot hold yet (still waiting for the server, or
    // made after the read began) stays over it.
    quint64 beginChatRead();
    // Shows the answer of the read begun at `read`; false when it was dropped.
    bool takeChat(quint64 read, const Chat &answer);
    // Shows the chat a save of the page answered with: newer than every read begun before.
    void takeSavedChat(const Chat &saved);
    // Shows a change at once; a pending one stays over every answer until it
    // is kept or undone. Gives the change's id.
    quint64 changeChat(const Chat::Changes &changes, bool pending = false);
    // The server took the pending change.
    void keepChange(quint64 change);
    // The server refused it: `undone` puts back what it moved, and stays over
    // the answers of reads begun before.
    void undoChange(quint64 change, const Chat::Changes &undone);
    // The failure's text: the server's message, else the general one (logged).
    QString failureText(const std::exception_ptr &error, const QString &what) const;
    void setError(std::optional<QString> error);
    // The head: photo, title, the count line and the description.
    QWidget *buildHead(const QString &subtitle);
    QWidget *buildQuickActions();
    // The "Group info"/"Channel info" photo rows and the three fields.
    void buildEditFields(QVBoxLayout *column, bool withWelcome);
    // A tappable settings row named for tests and screen readers.
    static SettingsRow *settingsRow(const QString &key, const QString &icon, const QString &title,
                                    const QString &subtitle, std::function<void()> tap, bool chevron = true);
    // The type or public-link block; the page takes the public name the
    // store holds once the screen it opens closes.
    QWidget *buildPublicLink();
    // "Transfer ownership" (owner), leaving, and deleting (owner) with its footer.
    QWidget *buildLastSection(const QString &leaveTitle, const QString &deleteTitle,
                              const QString &ownerFooter);
    // The count and my standing: "3 members · you are the owner".
    QString standingLine() const;
    // Leaves the page and every page above the first of its stack.
    void closeToFirst();
    // Pushes a screen over the page; with reloadOnClose the page loads again
    // once it closes.
    void openScreen(QWidget *screen, bool reloadOnClose);
    // The "Community" row; the page takes the chat's new community.
    QWidget *communityTile();
    // Reactions: the page loads again once a new policy is saved.
    void openReactionSettings();
    // Runs a member's action with its row busy, then reloads the page.
    QCoro::Task<> withBusy(QString userId, QCoro::Task<> action);
    QCoro::Task<> banMember(GroupMember member);
    // The user ids of the members loaded so far.
    QSet<QString> loadedMemberIds() const;
    std::optional<GroupMember> memberOf(const QString &userId) const;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QString m_chatId;
    // Set through takeChat and changeChat only.
    std::optional<Chat> m_chat;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_editing = false;
    bool m_saving = false;
    bool m_deleting = false;
    GroupMembersModel *m_model = nullptr;
    MemberListView *m_list = nullptr;

private:
    void buildBar();
    void onFieldChanged();

    struct LocalChange {
        quint64 id;
        quint64 stamp; // when it was made, or taken by the server
        Chat::Changes changes;
        bool pending;
    };

    Words m_words;
    quint64 m_clock = 0;
    quint64 m_shownRead = 0;
    QList<LocalChange> m_changes;
    SectionTextField *m_name = nullptr;
    SectionTextArea *m_description = nullptr;
    SectionTextArea *m_welcome = nullptr;
    QList<QWidget *> m_barActions;
    StateStack *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QList<QPointer<QWidget>> m_kept;
};
