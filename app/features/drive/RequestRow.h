#pragma once

#include "records/AccessRequest.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class DriveService;
class QLabel;
class QPushButton;

// One person asking to open an approval-only link, with "Decline" and
// "Approve". A decision keeps the row busy until the list has loaded again.
class RequestRow : public QWidget {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<>()>;

    RequestRow(DriveService *drive, const AccessRequest &request, Reload reload, QWidget *parent = nullptr);

    void setRequest(const AccessRequest &request);
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

private:
    QCoro::Task<> decide(bool approve);
    void refresh();

    QPointer<DriveService> m_drive;
    AccessRequest m_request;
    Reload m_reload;
    QLabel *m_text = nullptr;
    QLabel *m_line = nullptr;
    QPushButton *m_decline = nullptr;
    QPushButton *m_approve = nullptr;
    QWidget *m_avatar = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
};
