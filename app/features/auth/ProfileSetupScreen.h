#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <optional>

class ChatAvatar;
class QLabel;
class ProgressIndicator;
class QLineEdit;
class QPushButton;
class QTimer;
class SectionTextField;

// Asks a newly signed-in person for a display name and a public username
// (suggested from the name until the person types one) before the app proper
// opens. The home shell shows it in its place while the account's record
// needs set-up; a save hands the new record to the chat store.
class ProfileSetupScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileSetupScreen(QWidget *parent = nullptr);
    ~ProfileSetupScreen() override;

    // True when the user record has no username or a blank display name.
    static bool needsProfileSetup(const QJsonObject &user);
    // The n-th username suggestion made from a name.
    static QString usernameCandidate(const QString &name, int n);
    // 5 to 32 characters: ASCII letters, digits and "_", first a letter.
    static bool isValidUsername(const QString &username);
    // The pause after the last name change before a suggestion (400 ms).
    static void setSuggestionDelayMs(int ms);

    bool checking() const { return m_checking; }
    bool saving() const { return m_saving; }
    bool uploading() const { return m_uploading; }

    // Lets the person pick and crop a photo and puts it up at once,
    // independently of the name and username.
    QCoro::Task<> pickPhoto();

private:
    void onNameChanged();
    void onUsernameEdited();
    void refresh();
    // The photo block after the account's record changed.
    void showPhoto();
    QCoro::Task<> uploadPhoto(QString path);
    QCoro::Task<> suggestUsername();
    QCoro::Task<> save();

    bool m_usernameTouched = false;
    bool m_saving = false;
    bool m_uploading = false;
    bool m_checking = false;
    std::optional<QString> m_generalError;
    std::optional<QString> m_nameError;
    std::optional<QString> m_usernameError;
    int m_suggestion = 0;
    QTimer *m_suggestTimer = nullptr;

    QPushButton *m_photo = nullptr;
    QIcon m_addPhoto;
    ChatAvatar *m_avatar = nullptr;
    QWidget *m_photoSpinner = nullptr;
    QLabel *m_photoLabel = nullptr;
    SectionTextField *m_nameField = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_username = nullptr;
    QLabel *m_photoFooter = nullptr;
    QLabel *m_nameErrorLabel = nullptr;
    QLabel *m_usernameFooter = nullptr;
    // At the username's end while it is checked.
    ProgressIndicator *m_spinner = nullptr;
    QPushButton *m_continue = nullptr;
};
