#pragma once

#include <QtCore/QAbstractListModel>

// One heading row of a list made of several models (a section's title), shown
// or hidden as the sections around it fill and empty.
class ListHeadingModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HeadingRole = Qt::UserRole + 80 }; // QString

    explicit ListHeadingModel(QString text, QObject *parent = nullptr);

    void setShown(bool shown);
    bool shown() const { return m_shown; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString m_text;
    bool m_shown = false;
};
