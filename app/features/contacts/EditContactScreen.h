#pragma once

#include "features/home/HomePage.h"
#include "records/Contact.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;
class SectionTextField;

// Saves a known user as a contact under a name only the user sees, renames
// or deletes the saved contact. Emits finished(true) after a change and
// closes; leaving it otherwise changes nothing.
class EditContactScreen : public HomePage {
    Q_OBJECT
public:
    EditContactScreen(const PublicUser &user, std::optional<Contact> contact, QWidget *parent = nullptr);

    bool editing() const { return m_contact.has_value(); }
    // First name and last name joined by one blank, trimmed.
    QString name() const;
    bool canSave() const;
    const std::optional<QString> &error() const { return m_error; }

    QCoro::Task<> save();
    QCoro::Task<> remove();

signals:
    void finished(bool changed);

private:
    void rebuild();
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);

    PublicUser m_user;
    std::optional<Contact> m_contact;
    QString m_initialName;
    SectionTextField *m_first = nullptr;
    SectionTextField *m_last = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_check = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
};
