/*
 * Holds the countries a search has left and marks the one whose ISO code equals the code given at
 * construction. That code does not change with setCountries, so the mark returns when a later
 * search lists the country again.
 */
#include "models/CountryListModel.h"

CountryListModel::CountryListModel(QString currentIso, QObject *parent)
    : QAbstractListModel(parent), m_currentIso(std::move(currentIso))
{
}

void CountryListModel::setCountries(QList<Country> countries)
{
    beginResetModel();
    m_countries = std::move(countries);
    endResetModel();
}

int CountryListModel::currentRow() const
{
    for (int row = 0; row < m_countries.size(); ++row) {
        // The comparison is case sensitive, so the code given must be written as in the table.
        if (m_countries.at(row).isoCode == m_currentIso)
            return row;
    }
    return -1;
}

int CountryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_countries.size());
}

QVariant CountryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_countries.size())
        return {};
    const Country &country = m_countries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return country.name;
    case Qt::AccessibleTextRole:
        return country.name + QStringLiteral(", ") + country.dial();
    case IsoRole:
        return country.isoCode;
    case DialRole:
        return country.dial();
    case FlagRole:
        return country.flag();
    case CurrentRole:
        // Worked out on each read, so a new list needs no flag to be set on its rows.
        return country.isoCode == m_currentIso;
    case KeyRole:
        return QStringLiteral("country-") + country.isoCode;
    default:
        return {};
    }
}
