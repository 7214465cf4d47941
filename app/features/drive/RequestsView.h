#pragma once

#include "features/drive/RemovedFileRow.h"
#include "features/drive/RequestRow.h"
#include "records/AccessRequest.h"
#include "records/RemovedFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class DriveService;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The Requests section: people asking to open approval-only links, and
// files removed from chats that people asked for. Each load sets the
// account's request count (the drawer's and settings' badge), then tells
// the caller. It loads again when the server announces a request or a
// restore. Loads are numbered: an older answer never replaces a newer one.
class RequestsView : public QWidget {
    Q_OBJECT
public:
    RequestsView(DriveService *drive, std::function<void(qint64)> onCount, QWidget *parent = nullptr);

    // Loads both lists; completes when the answer is shown.
    QCoro::Task<> reload();
    void load();

    const std::optional<QList<AccessRequest>> &access() const { return m_access; }
    const std::optional<QList<RemovedFile>> &removed() const { return m_removed; }
    const std::optional<QString> &error() const { return m_error; }
    RequestRow *requestRow(const QString &requestId) const { return m_requestRows.value(requestId); }
    RemovedFileRow *removedRow(const QString &mediaId) const { return m_removedRows.value(mediaId); }

signals:
    // The shown state changed (tests wait on it).
    void shown();

private:
    void refresh();
    void rebuildList();

    QPointer<DriveService> m_drive;
    std::function<void(qint64)> m_onCount;
    std::optional<QList<AccessRequest>> m_access;
    std::optional<QList<RemovedFile>> m_removed;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_skeleton = nullptr;
    QWidget *m_errorHost = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    // Rows stay across loads (a running upload keeps its progress).
    QHash<QString, QPointer<RequestRow>> m_requestRows;
    QHash<QString, QPointer<RemovedFileRow>> m_removedRows;
};
