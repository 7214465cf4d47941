#pragma once

#include "core/text/Country.h"

#include <QtGui/QValidator>

// Formats the national number field while the person types: digits are laid
// out by the current country's mask and the cursor stays after the same digit.
// Numbers typed with "+" or "00" pass unchanged.
class PhoneInputFormatter : public QValidator {
    Q_OBJECT
public:
    struct EditValue {
        QString text;
        int cursor = 0; // the selection end
        bool operator==(const EditValue &) const = default;
    };

    explicit PhoneInputFormatter(const Country &country, QObject *parent = nullptr);

    Country country() const { return m_country; }
    void setCountry(const Country &country);

    // The field's value after an edit, from its old and new value.
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const;

    State validate(QString &input, int &pos) const override;

private:
    Country m_country;
};
