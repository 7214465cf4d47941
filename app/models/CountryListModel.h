#pragma once

#include "core/text/Country.h"

#include <QtCore/QAbstractListModel>

// The rows of the country picker: the countries a search lists, in table
// order, one of which may be the country the caller has chosen.
class CountryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsoRole = Qt::UserRole + 1, // QString, upper case
        DialRole,                   // QString: "+" and the dial code
        FlagRole,                   // QString: the flag emoji
        CurrentRole,                // bool: the caller's chosen country
        KeyRole,                    // QString: "country-" and the ISO code
    };

    explicit CountryListModel(QString currentIso, QObject *parent = nullptr);

    void setCountries(QList<Country> countries);
    const Country &countryAt(int row) const { return m_countries.at(row); }
    // The row of the chosen country, -1 when the search leaves it out.
    int currentRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString m_currentIso;
    QList<Country> m_countries;
};
