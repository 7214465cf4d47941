#pragma once

#include "core/text/Country.h"
#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class PhoneInputFormatter;
class QLineEdit;
class QVBoxLayout;
class SectionTextField;

// Saves the account that has a phone number as a contact under a name only
// the user sees. Emits finished(true) after a save and closes; a number no
// account has is told in the footer with an invite.
class NewContactScreen : public HomePage {
    Q_OBJECT
public:
    explicit NewContactScreen(QWidget *parent = nullptr);

    // First name and last name joined by one blank, trimmed.
    QString name() const;
    std::optional<QString> e164() const;
    bool canSave() const;
    bool busy() const { return m_busy; }
    bool notFound() const { return m_notFound; }
    const std::optional<QString> &error() const { return m_error; }
    const Country &country() const { return m_country; }
    QLineEdit *dialField() const { return m_dial; }
    QLineEdit *phoneField() const { return m_phone; }
    // The phone section's footer as shown.
    QString footerText() const;

    QCoro::Task<> save();
    void setCountry(const Country &country, bool reformat);

signals:
    void finished(bool saved);

private:
    void edited();
    void onDialEdited(const QString &text);
    void onPhoneEdited(const QString &text);
    void pickCountry();
    void rebuild();

    Country m_country;
    SectionTextField *m_first = nullptr;
    SectionTextField *m_last = nullptr;
    QLineEdit *m_dial = nullptr;
    QLineEdit *m_phone = nullptr;
    QWidget *m_numberRow = nullptr;
    PhoneInputFormatter *m_formatter = nullptr;
    QWidget *m_check = nullptr;
    QWidget *m_phoneSection = nullptr;
    QVBoxLayout *m_column = nullptr;
    QString m_sectionShows;
    bool m_busy = false;
    bool m_notFound = false;
    std::optional<QString> m_error;
};
