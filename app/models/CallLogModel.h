#pragma once

#include "records/CallLogEntry.h"

#include <QtCore/QAbstractListModel>

// The recent calls in the server's order.
class CallLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, ChatIdRole };

    explicit CallLogModel(QObject *parent = nullptr);

    // The name a row shows: the peer's, or "Group call" without one.
    static QString nameOf(const CallLogEntry &entry);
    static bool missed(const CallLogEntry &entry) { return entry.status == QLatin1String("missed"); }
    // The second line: the outcome and when the call started.
    static QString subtitleOf(const CallLogEntry &entry);

    void setEntries(QList<CallLogEntry> entries);
    const CallLogEntry &entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<CallLogEntry> m_entries;
};
