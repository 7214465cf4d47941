#pragma once

#include "records/FaqEntry.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QSet>

// The questions of the help document in the server's order, each open or
// closed, and after the last one a closing row that offers to ask the
// support team. Without questions there is no row at all.
class FaqModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AnswerRole = Qt::UserRole + 1,
        OpenRole,
        AskRole, // true on the closing row
    };

    explicit FaqModel(QObject *parent = nullptr);

    void setEntries(const QList<FaqEntry> &entries);
    int entryCount() const { return int(m_entries.size()); }
    // Opens a closed question and closes an open one; the closing row has
    // nothing to open.
    void toggle(int row);
    bool isOpen(int row) const { return m_open.contains(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<FaqEntry> m_entries;
    QSet<int> m_open;
};
