#pragma once

#include "models/DriveRequestsModel.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class DriveRequestsList;
class DriveService;
class QStackedWidget;

// The Requests section: people asking to open approval-only links, and
// files removed from chats that people asked for. Each load sets the
// account's request count (the drawer's and settings' badge), then tells
// the caller. It loads again when the server announces a request or a
// restore. A row's buttons are turned into decisions, stops and restores
// here; each row shows its own progress and error.
class RequestsView : public QWidget {
    Q_OBJECT
public:
    using Kind = DriveRequestsModel::Kind;

    RequestsView(DriveService *drive, std::function<void(qint64)> onCount, QWidget *parent = nullptr);

    // Loads both lists; completes when the answer is shown.
    QCoro::Task<> reload();
    void load();

    DriveRequestsModel *model() const { return m_model; }
    DriveRequestsList *list() const { return m_list; }
    const std::optional<QList<AccessRequest>> &access() const { return m_model->access(); }
    const std::optional<QList<RemovedFile>> &removed() const { return m_model->removed(); }
    const std::optional<QString> &error() const { return m_model->error(); }
    // Whether the row is listed, and its state.
    bool has(Kind kind, const QString &id) const { return m_model->rowOf(kind, id) >= 0; }
    DriveRequestsModel::RowState rowState(Kind kind, const QString &id) const
    {
        return m_model->state(kind, id);
    }
    // Runs a row's action as its button would ("approve", "decline",
    // "upload" or "stop").
    void act(Kind kind, const QString &id, const QString &action);

signals:
    // The shown state changed (tests wait on it).
    void shown();

private:
    void refresh();
    void fetchAvatars();
    QCoro::Task<> decide(QString requestId, bool approve);
    QCoro::Task<> stop(QString mediaId);
    QCoro::Task<> reupload(QString mediaId);
    void setRow(Kind kind, const QString &id,
                const std::function<void(DriveRequestsModel::RowState &)> &change);

    QPointer<DriveService> m_drive;
    std::function<void(qint64)> m_onCount;
    DriveRequestsModel *m_model = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_errorHost = nullptr;
    QWidget *m_empty = nullptr;
    DriveRequestsList *m_list = nullptr;
};
