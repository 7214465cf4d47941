#pragma once

#include "features/home/HomePage.h"
#include "records/ProfileLink.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDate>

#include <functional>
#include <optional>

class AppBarCheck;
class QVBoxLayout;
class SectionTextArea;
class SectionTextField;
class SettingsService;
struct User;

// The signed-in user's own profile: photo, name, username, bio, links,
// personal channel and birthday, the way to a new number, the profile code,
// the data export and the deletion of the account. Name, username, bio and
// birthday are saved together by the bar's check; links by their own row;
// photo and channel at once.
class AccountScreen : public HomePage {
    Q_OBJECT
public:
    explicit AccountScreen(QWidget *parent = nullptr);

    // Whether the form differs from the record (the check is enabled).
    bool dirty() const;
    const QList<ProfileLink> &links() const { return m_links; }
    const std::optional<QDate> &birthday() const { return m_birthday; }
    static QString formatDate(const QDate &date);
    // "A few words about you. N characters left."
    static QString bioFooter(const QString &bio);

    QCoro::Task<> save();
    QCoro::Task<> saveLinks();
    QCoro::Task<> changeAvatar(QString path);
    QCoro::Task<> removeAvatar();
    QCoro::Task<> pickBirthday();
    QCoro::Task<> pickPersonalChannel();
    QCoro::Task<> showProfileQr();
    QCoro::Task<> exportData();
    QCoro::Task<> deleteAccount();
    void addLink();
    void removeLink(int index);
    void setBirthday(std::optional<QDate> birthday);

private:
    std::optional<User> me() const;
    SettingsService *service() const;
    void rebuild();
    void edited();
    QWidget *photoSection(const std::optional<User> &me);
    // The small accent camera button laid over the avatar's lower right.
    static QToolButton *cameraButton(QWidget *over);
    QWidget *linksSection();
    QWidget *numberSection(const std::optional<User> &me);
    QWidget *dataSection();
    QCoro::Task<std::optional<QString>> askDeleteCode(QString phoneNumber);
    QCoro::Task<> pickAndChangeAvatar();
    QCoro::Task<> runPhotoChange(std::function<QCoro::Task<User>(SettingsService &)> change);

    SectionTextField *m_name = nullptr;
    SectionTextField *m_username = nullptr;
    SectionTextArea *m_bio = nullptr;
    class QLabel *m_bioFooter = nullptr;
    AppBarCheck *m_check = nullptr;
    QWidget *m_checkHolder = nullptr;
    std::optional<QDate> m_birthday;
    QList<ProfileLink> m_links;
    int m_linksGeneration = 0;
    bool m_saving = false;
    bool m_photoBusy = false;
    bool m_savingLinks = false;
    bool m_exporting = false;
    bool m_deleting = false;
    QString m_generalError;
    QString m_nameError;
    QString m_usernameError;
    QString m_bioError;
    QString m_birthdayError;
    QString m_linksError;
};
