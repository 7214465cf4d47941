#pragma once

#include "records/LoginResult.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <optional>

class ApiService;
class ChatsStore;
class GroupAdmin;
class ChannelService;
class PushService;
class StoryFeed;
class StoryQuotes;
class StoryUploads;
class SettingsService;
class TokenStorage;
class QWidget;

// A refusal the server answered with, as the screens show it.
struct ServerRefusal {
    int status = 0;
    QString code;
    QString message;
    std::optional<QString> field;
    std::optional<QJsonObject> details;

    bool banned() const;
    // The refusal a failure carries; none for any other failure.
    static std::optional<ServerRefusal> of(std::exception_ptr failure);
};

// One account signed in on this device, without its tokens.
struct SignedInAccount {
    QString userId;
    QString phoneNumber;
    std::optional<QString> displayName;
};

// A sign-in code to show as a QR code, and how long it lives.
struct QrCode {
    QString token;
    qint64 expiresInSeconds = 0;
};

// Everything a screen does to a session goes through here: the check at
// start, the sign-in steps, profile set-up, the accounts list, switching,
// signing out and the end of a session the server refused. It alone resets
// and starts the chat store for an account and replaces the pages when the
// account changes, so a sign-in that is stored always enters the app, even
// when the screen that asked for it has gone meanwhile.
class SessionService : public QObject {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget *()>;
    using BannedPageFactory = std::function<QWidget *(ServerRefusal ban, PageFactory next)>;
    // The pages an account change leads to (set by the root object, which
    // knows the screens).
    struct Pages {
        PageFactory home;
        PageFactory welcome;
        // Where signing the last account out (or deleting it) ends; the
        // welcome page when unset.
        PageFactory login;
        BannedPageFactory banned;
        // Puts a page in place of every page shown; without it the page is
        // dropped.
        std::function<void(QWidget *page)> replaceAll;
    };

    SessionService(TokenStorage *tokens, ApiService *api, ChatsStore *store, QObject *parent = nullptr);

    void setPages(Pages pages) { m_pages = std::move(pages); }
    // The push registration follows the account: started for every account
    // that becomes active, dropped before the active one signs out.
    void setPush(PushService *push);
    PushService *push() const;

    // At start: whether an account is signed in. When one is, its cached
    // state is loaded, its old offline copies and cached images pruned and
    // its store started (not awaited). An unreadable secure store counts as
    // signed out and touches nothing.
    QCoro::Task<bool> resume();
    // Taken once: why the device was signed out by itself, if it was.
    static std::optional<QString> takeSignOutNotice();

    // Sign-in. A step that signs in enters the app before it returns.
    QCoro::Task<std::optional<QString>> ipCountry();
    // Asks for a code; true when it went to the app on another device.
    QCoro::Task<bool> requestCode(QString phoneNumber, QString platform, QString deviceName, bool viaSms);
    QCoro::Task<LoginResult> verifyCode(QString phoneNumber, QString code, QString deviceName);
    QCoro::Task<LoginResult> verifyPassword(QString challengeToken, QString password);
    QCoro::Task<QrCode> startQr(QString deviceName);
    // None while the code waits for approval.
    QCoro::Task<std::optional<LoginResult>> claimQr(QString token);
    // Starts the store for the account that has just become active and
    // replaces every page with its home.
    QCoro::Task<> enter();

    // Profile set-up.
    QCoro::Task<bool> usernameTaken(QString username);
    // Saves the name and username and hands the new user record to the store.
    QCoro::Task<> saveProfile(QString displayName, QString username);

    // Accounts.
    QCoro::Task<QList<SignedInAccount>> accounts();
    QCoro::Task<std::optional<QString>> activeUserId();
    // Makes another stored account active: its store starts and its home
    // replaces every page. A failed write ends it with that error before
    // anything else changes.
    QCoro::Task<> switchTo(QString userId);
    // Signs the active account out of this device (or, everywhere, every
    // device of the account), forgets its offline copies and the image
    // cache, and moves on to the next account's home or the sign-in page.
    // A failure to forget the account here is raised to the caller, after
    // the session has moved on.
    enum class SignOutKind { ThisDevice, Everywhere };
    QCoro::Task<> signOut(SignOutKind kind = SignOutKind::ThisDevice);
    // Deletes the account on the server with a one-time code, then leaves
    // this device as a sign-out does.
    QCoro::Task<> deleteAccount(QString code);
    // Whether a failure of the two above is a sign-out the keyring did not
    // finish: the session has moved on, and the account's keys go at the
    // next start.
    static bool signOutIncomplete(std::exception_ptr failure);

    // The settings of the account being served; none while signed out.
    // Replaced whenever the account changes.
    SettingsService *settings() const;

    // A renewal was refused and its account removed. Only when that was the
    // account on screen does the session move on (with the ban first when
    // the server gave one); the end of another stored account's session
    // leaves the screen alone.
    QCoro::Task<> sessionEnded();

    // The account whose store this service started last.
    const std::optional<QString> &servedUserId() const { return m_served; }

    // The stories of the account served: its feed, posting queue and quoted
    // stories. They follow every account change.
    StoryFeed *storyFeed() const { return m_storyFeed; }
    StoryUploads *storyUploads() const { return m_storyUploads; }
    StoryQuotes *storyQuotes() const { return m_storyQuotes; }
    // The administration of the active account's groups and channels, made
    // on first use and dropped whenever the account stops being active.
    GroupAdmin *groupAdmin();
    // Likewise its channels and communities: creating, discovering, comments,
    // inboxes, figures and communities.
    ChannelService *channels();

signals:
    // The account on screen is about to give way (a switch, a new sign-in,
    // a sign-out or the end of its session): what runs for it, such as a
    // call, ends now, while its tokens may still work.
    void accountLeaving();

private:
    QCoro::Task<> startFor(std::optional<QString> userId);
    QCoro::Task<LoginResult> finishSignIn(QCoro::Task<LoginResult> step);
    QCoro::Task<> moveOn(std::optional<ServerRefusal> ban, PageFactory signedOut = {});
    // Forgets the active account here after the server has been told.
    QCoro::Task<> leave(QString userId);
    void serve(std::optional<QString> userId);
    void show(QWidget *page);
    // Drops the stories of the account served before and, with an account,
    // resumes that one's posting queue.
    void serveStories(const std::optional<QString> &userId);
    // Drops the active account's own services with its store's state.
    void resetAccount();

    QPointer<TokenStorage> m_tokens;
    QPointer<ApiService> m_api;
    QPointer<ChatsStore> m_store;
    QPointer<PushService> m_push;
    Pages m_pages;
    std::optional<QString> m_served;
    StoryFeed *m_storyFeed;
    StoryUploads *m_storyUploads;
    StoryQuotes *m_storyQuotes;
    QPointer<SettingsService> m_settings;
    QPointer<GroupAdmin> m_groupAdmin;
    QPointer<ChannelService> m_channels;
};
