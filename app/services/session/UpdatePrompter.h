#pragma once

#include "services/session/UpdateService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <optional>

class ApiService;
class QWidget;

// What the prompter found to offer.
struct UpdateOffer {
    AppUpdate update;
    bool required = false; // no "Later", and the dialog cannot be dismissed
    QString message;
};

// Offers a newer version at most once every 3300 seconds, when the server's
// "update_prompt" switch allows it and the user has not put that version off.
class UpdatePrompter : public QObject {
    Q_OBJECT
public:
    using ConfigReader = std::function<QCoro::Task<std::optional<QJsonObject>>()>;
    using UpdateCheck = std::function<QCoro::Task<std::optional<AppUpdate>>()>;
    // A monotonic clock in milliseconds.
    using Clock = std::function<qint64()>;
    // Shows the dialog over the context and completes when it has closed.
    using DialogOpener = std::function<QCoro::Task<>(UpdateOffer offer, QWidget *context)>;

    UpdatePrompter(ConfigReader readConfig, UpdateCheck check, Clock clock,
                   std::chrono::seconds minInterval = std::chrono::seconds(3300), QObject *parent = nullptr);
    // The prompter of the running app: the configuration from the API client,
    // the manifest check, a monotonic clock and the update dialog (the app
    // shell passes its opener).
    static UpdatePrompter *create(ApiService *api, DialogOpener openDialog, QObject *parent);

    // Finds out whether an offer is due and, when the context is still there,
    // shows it and waits until its dialog has closed.
    QCoro::Task<> maybeShow(std::function<QWidget *()> context);
    // The window was shown again: check again at once and offer again what
    // was put off.
    void reopened();

    QCoro::Task<std::optional<UpdateOffer>> due();
    bool showing() const { return m_showing; }
    // Without an opener nothing is offered.
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

private:
    ConfigReader m_readConfig;
    UpdateCheck m_check;
    Clock m_clock;
    qint64 m_minIntervalMs;
    DialogOpener m_openDialog;
    std::optional<qint64> m_lastCheck;
    std::optional<QString> m_putOff;
    bool m_showing = false;
};
