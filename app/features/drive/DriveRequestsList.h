#pragma once

#include "models/DriveRequestsModel.h"

#include <QtWidgets/QListView>

// The list of the drive's Requests section, painted by DriveRequestDelegate.
// A click on a button becomes actionTapped; the section decides what it
// does. By keyboard the arrows move between requests and files (headings are
// skipped); Enter, Space or the menu key offers the row's actions in a menu.
class DriveRequestsList : public QListView {
    Q_OBJECT
public:
    explicit DriveRequestsList(DriveRequestsModel *model, QWidget *parent = nullptr);

    DriveRequestsModel *requests() const { return m_model; }
    // Where a row's button is, in viewport coordinates (empty when the row
    // or the button is not there); lays out pending rows first.
    QRect actionRect(DriveRequestsModel::Kind kind, const QString &id, const QString &action);

signals:
    void actionTapped(DriveRequestsModel::Kind kind, const QString &id, const QString &action);

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void offerActions(const QModelIndex &index);

    DriveRequestsModel *m_model;
};
