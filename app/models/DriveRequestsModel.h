#pragma once

#include "records/AccessRequest.h"
#include "records/RemovedFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <optional>

class DriveService;

// The drive's Requests section as rows: a heading and one row per person
// asking to open an approval-only link, then a heading, a line and one row
// per removed file people asked for, each in the server's order. Both lists
// load together through the drive service; loads are numbered, so an older
// answer never replaces a newer one. A new answer is applied row by row by
// key (removed, inserted, changed), never as a reset, and each row keeps its
// own state across loads: a decision or a stop running, an upload's progress
// and its error text.
class DriveRequestsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { AccessHeading, Access, RemovedHeading, RemovedLine, Removed };
    struct RowState {
        // A decision runs (access rows).
        bool busy = false;
        // "Stop requests" runs (removed rows).
        bool stopping = false;
        // An upload runs, 0 to 1 (removed rows).
        std::optional<double> progress;
        std::optional<QString> error;

        bool operator==(const RowState &) const = default;
    };
    struct Row {
        Kind kind = Kind::AccessHeading;
        // The request's id or the media's id; empty for headings and the line.
        QString id;

        bool operator==(const Row &) const = default;
    };
    enum Role {
        KindRole = Qt::UserRole + 1, // int (Kind)
        IdRole,                      // QString
        BusyRole,                    // bool: a decision, a stop or an upload runs
        ErrorRole,                   // QString, empty without one
    };

    explicit DriveRequestsModel(DriveService *service, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Headings and the line take no focus.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Loads both lists; completes when the answer is applied (or dropped as
    // outdated). A success sets the account's request count.
    QCoro::Task<> reload();

    const std::optional<QList<AccessRequest>> &access() const { return m_access; }
    const std::optional<QList<RemovedFile>> &removed() const { return m_removed; }
    const std::optional<QString> &error() const { return m_error; }
    // Forgets the first load's error (the error view's retry).
    void clearError();

    const Row &rowAt(int row) const { return m_rows.at(row); }
    // The row of that kind and id, or -1.
    int rowOf(Kind kind, const QString &id) const;
    const AccessRequest *request(const QString &id) const;
    const RemovedFile *removedFile(const QString &id) const;
    RowState state(Kind kind, const QString &id) const;
    // Changes a row's state; the row repaints.
    void setState(Kind kind, const QString &id, const RowState &state);

    // The shown name of a request ("Someone" without a display name) and of
    // a removed file ("File" without a file name).
    static QString shownName(const AccessRequest &request);
    static QString shownName(const RemovedFile &file);
    // "request" for exactly one, else "requests".
    static QString requestWord(qint64 count);
    // The rows both lists make, in order.
    static QList<Row> rowsOf(const QList<AccessRequest> &access, const QList<RemovedFile> &removed);

signals:
    // A load succeeded: the count of requests waiting.
    void loaded(qint64 count);
    // A load failed: its text (the lists, when held, stay).
    void failed(const QString &text);
    // Loading or the error changed.
    void stateChanged();

private:
    static QString stateKey(Kind kind, const QString &id);
    void applyRows(const QList<Row> &rows);

    QPointer<DriveService> m_service;
    std::optional<QList<AccessRequest>> m_access;
    std::optional<QList<RemovedFile>> m_removed;
    std::optional<QString> m_error;
    QList<Row> m_rows;
    QHash<QString, qsizetype> m_accessAt;
    QHash<QString, qsizetype> m_removedAt;
    QHash<QString, RowState> m_states;
    quint64 m_generation = 0;
};
