#pragma once

#include "services/session/UpdatePrompter.h"
#include "services/session/UpdateService.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// The update dialog: checks (or takes the offer it was given), shows the
// installed and the offered version, downloads with progress, verifies the
// checksum and hands the file to the installer. On a build that does not run
// the installer itself it shows where the verified file was saved.
class AppUpdateDialog : public QDialog {
    Q_OBJECT
public:
    enum class Stage { Checking, UpToDate, Available, Downloading, Restart, Installing, Saved, Failed };

    // What the dialog calls; the update service unless a test replaces it.
    struct Services {
        std::function<QString()> currentVersion;
        std::function<QCoro::Task<std::optional<AppUpdate>>(QString installed)> check;
        std::function<QCoro::Task<QString>(AppUpdate, UpdateService::Progress)> download;
        std::function<bool(const AppUpdate &, const QString &)> install;
        static Services standard();
    };

    AppUpdateDialog(std::optional<AppUpdate> update, bool required = false, QString message = {},
                    Services services = Services::standard(), QWidget *parent = nullptr);

    Stage stage() const { return m_stage; }
    QString text() const;
    QString savedFile() const { return m_savedFile; }

    // Opens the dialog for an offer over the context's window and completes
    // when it has closed.
    static QCoro::Task<> showOffer(UpdateOffer offer, QWidget *context);
    // The settings entry: checks by itself; not required, no message.
    static AppUpdateDialog *showAppUpdateDialog(QWidget *context);

    static QString downloadingText(const QString &version, qint64 received, qint64 expected);
    static QString failedInstallText();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Opens a dialog over the context's window, in its navigator when it has one.
    static AppUpdateDialog *openOver(std::optional<AppUpdate> offered, bool required, const QString &message,
                                     QWidget *context);
    QCoro::Task<> check();
    QCoro::Task<> install();
    void setStage(Stage stage);
    void render();
    void retry();

    std::optional<AppUpdate> m_update;
    bool m_required;
    QString m_message;
    Services m_services;
    Stage m_stage = Stage::Checking;
    QString m_installed;
    qint64 m_received = 0;
    qint64 m_expected = 0;
    QString m_failure;
    QString m_savedFile;

    QLabel *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
    // Beside the text while the check runs.
    QWidget *m_spinner = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_retry = nullptr;
};
