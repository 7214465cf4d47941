#pragma once

#include "features/home/HomePage.h"
#include "records/PrivacyExceptions.h"

#include <QCoro/QCoroTask>

class PersonActionModel;

// One exception list of one privacy setting (always or never): adding people
// from the contacts and direct chats, removing them one at a time.
class PrivacyExceptionsScreen : public HomePage {
    Q_OBJECT
public:
    PrivacyExceptionsScreen(QString setting, QString title, bool always, QWidget *parent = nullptr);

    PersonActionModel *model() const { return m_model; }
    const QString &error() const { return m_error; }
    bool loading() const { return m_loading; }

    QCoro::Task<> load();
    QCoro::Task<> add();
    QCoro::Task<> remove(QString userId);
    // Everyone that may be added: contacts, then direct-chat peers, without
    // anyone already in either list, each once.
    static QList<PublicUser> candidates(const QList<PublicUser> &contacts, const QList<PublicUser> &peers,
                                        const PrivacyExceptions &current);

private:
    void rebuild();

    QString m_setting;
    bool m_always;
    PersonActionModel *m_model = nullptr;
    PrivacyExceptions m_record;
    bool m_loading = true;
    QString m_error;
};
