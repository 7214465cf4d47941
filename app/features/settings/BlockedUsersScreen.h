/*
 * Declares a page whose body follows from its model, its loaded flag and its error text, with
 * coroutines that change these and a private rebuild that shows the result.
 */
#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class PersonActionModel;

// The people the user has blocked, each with "Unblock".
class BlockedUsersScreen : public HomePage {
    Q_OBJECT
public:
    explicit BlockedUsersScreen(QWidget *parent = nullptr);

    PersonActionModel *model() const { return m_model; }
    const QString &error() const { return m_error; }
    bool loaded() const { return m_loaded; }

    QCoro::Task<> load();
    QCoro::Task<> unblock(QString userId);

private:
    void rebuild();

    PersonActionModel *m_model = nullptr;
    // Stays true after the first successful load, even when a later request fails.
    bool m_loaded = false;
    QString m_error;
};
