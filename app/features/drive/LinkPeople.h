#pragma once

#include "records/AccessRequest.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <optional>

class DriveService;
class QVBoxLayout;

// "People with access" of an approval-only link: who asked to open it and
// who was let in, with Approve, Decline and Remove. Reloads on its own when
// the server announces a new request.
class LinkPeople : public QWidget {
    Q_OBJECT
public:
    LinkPeople(DriveService *drive, QString linkId, QWidget *parent = nullptr);

    // The requests of that link that are pending or approved: pending ones
    // first, each group newest first.
    static QList<AccessRequest> peopleForLink(const QList<AccessRequest> &all, const QString &linkId);

    const QString &linkId() const { return m_linkId; }
    const std::optional<QList<AccessRequest>> &people() const { return m_people; }
    void reload();

signals:
    // After every load, failed or not.
    void loaded();

private:
    QCoro::Task<> load();
    QCoro::Task<> decide(AccessRequest request, bool approve);
    void rebuild();
    QWidget *row(const AccessRequest &request);

    QPointer<DriveService> m_drive;
    QString m_linkId;
    std::optional<QList<AccessRequest>> m_people;
    std::optional<QString> m_error;
    QSet<QString> m_deciding;
    QVBoxLayout *m_rows = nullptr;
    int m_loads = 0;
};
