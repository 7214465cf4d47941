#pragma once

#include "features/home/HomePage.h"
#include "records/Contact.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>

#include <optional>

class ElidedLabel;
class ProfileHighlights;
class ProfileTabs;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class StateStack;

// The profile page of another user: photo, name, presence, details, the
// counts of what the direct chat holds, quick actions (message, secret chat,
// call, video), the pinned highlights and the shared-content tabs; the title
// bar mutes the chat and offers contact, block, report and starred messages.
// The official service account has a fixed page that loads nothing.
class UserProfileScreen : public HomePage {
    Q_OBJECT
public:
    static const QString kOfficialId;

    // openChatOnMessage: opened from outside the chat ("Message" opens it).
    UserProfileScreen(QString userId, QString chatId, bool openChatOnMessage, QWidget *parent = nullptr);

    bool official() const { return m_userId == kOfficialId; }
    const std::optional<PublicUser> &user() const { return m_user; }
    const std::optional<QString> &error() const { return m_error; }
    bool blocked() const { return m_blocked; }
    const std::optional<Contact> &contact() const { return m_contact; }
    bool muted() const;
    QString statusText() const;
    // The three numbers of the stats row: media, pinned, files.
    QStringList statsTexts() const;

    QCoro::Task<> load();
    QCoro::Task<> toggleMute();
    QCoro::Task<> toggleBlock();
    QCoro::Task<> editContact();
    QCoro::Task<> report();
    QCoro::Task<> startSecret();
    QCoro::Task<> call(QString kind);
    void message();
    void openStarred();
    void copyUsername();
    // Runs a more-menu entry by its value ("contact", "block", "report", "starred").
    void runMenu(const QString &value);

private:
    std::optional<PublicUser> knownPeer() const;
    void refresh();
    void refreshLive();
    void buildPage();
    QWidget *buildHead();
    QWidget *buildDetails();
    QWidget *buildActions();
    void snack(const QString &text);

    QString m_userId;
    QString m_chatId;
    bool m_openChatOnMessage;

    std::optional<PublicUser> m_user;
    std::optional<QString> m_error;
    bool m_blocked = false;
    std::optional<Contact> m_contact;
    QList<Message> m_pinned;
    std::optional<qint64> m_mediaCount;
    bool m_mediaMore = false;
    std::optional<qint64> m_filesCount;
    bool m_filesMore = false;
    bool m_startingSecret = false;
    bool m_secretShown = false;

    QToolButton *m_titleButton = nullptr;
    ElidedLabel *m_titleText = nullptr;
    QToolButton *m_mute = nullptr;
    QToolButton *m_more = nullptr;
    StateStack *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QWidget *m_top = nullptr;
    QLabel *m_status = nullptr;
    QList<QLabel *> m_stats;
    ProfileHighlights *m_highlights = nullptr;
    ProfileTabs *m_tabs = nullptr;
    QToolButton *m_officialMute = nullptr;
};

// Opens the profile of a user for the direct chat with them (made first when
// the chat list has none); a failure is told in a snack bar.
QCoro::Task<> openUserProfile(QWidget *context, QString userId);
