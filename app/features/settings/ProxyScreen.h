#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

// The device's one proxy setting: type, server, port and optional
// credentials, turned on or off. Edits stay on the screen until a save; a
// save stores the setting in the keyring and then puts it in force for the
// whole app. The connection check always uses the setting in force.
class ProxyScreen : public HomePage {
    Q_OBJECT
public:
    explicit ProxyScreen(QWidget *parent = nullptr);
    ~ProxyScreen() override;

    bool checking() const { return m_checking; }
    const QString &problem() const { return m_problem; }
    const QString &checkResult() const { return m_checkResult; }
    const QString &error() const { return m_error; }

    QCoro::Task<> save(bool enabled);
    QCoro::Task<> checkConnection();

private:
    void rebuild();
    QWidget *field(const QString &name, const QString &hint, QString *value, bool secret);

    QString m_type;
    bool m_enabled = false;
    QString m_server;
    QString m_port;
    QString m_username;
    QString m_password;
    QString m_problem;
    QString m_checkResult;
    QString m_error;
    bool m_checking = false;
};
