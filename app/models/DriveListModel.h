#pragma once

#include "records/PathCrumb.h"
#include "services/drive/DrivePlace.h"
#include "services/drive/DriveRow.h"

#include <QCoro/QCoroTask>
#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <optional>

class DriveService;

// The rows of one drive place, page by page: the first page replaces what is
// shown, later pages (fetchMore) append. Every load is numbered, and an answer
// for an older place or reload is dropped. It also keeps the selection, by
// row key, so that painting a row knows whether it is selected.
//
// The loaded rows stand here unfiltered; DriveRowFilter picks and orders what
// the place shows. At the top of All files the two chat folders come first.
class DriveListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The row's element key: "drive-row-" and its id, "drive-cell-" in the grid.
        KeyRole = Qt::UserRole + 1, // QString
        KindRole,                   // int (RowKind)
        SelectedRole,               // bool
    };

    explicit DriveListModel(DriveService *service, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The row under an index of this model or of any proxy over it.
    static const DriveRow *rowOf(const QModelIndex &index);
    const DriveRow &rowAt(int row) const { return m_rows.at(row); }
    const QList<DriveRow> &rows() const { return m_rows; }

    // A new place drops what is shown and the selection, then loads its first
    // page; the same place again changes nothing.
    void setPlace(const DrivePlace &place);
    const DrivePlace &place() const { return m_place; }
    // Loads the first page again; the rows shown stay until it arrives.
    void reload();

    // Whether the rows show as grid cells, which their keys name.
    void setGrid(bool grid);
    bool grid() const { return m_grid; }

    // Nothing arrived yet for this place (the skeleton shows).
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &loadMoreError() const { return m_loadMoreError; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_cursor.has_value(); }
    const QList<PathCrumb> &path() const { return m_path; }
    // Clears the first-page error so the skeleton shows again, and reloads.
    void retry();
    // The footer's retry asks for the next page again.
    void clearLoadMoreError();

    // ---- selection ------------------------------------------------------------------
    const QSet<QString> &selection() const { return m_selection; }
    bool selecting() const { return !m_selection.isEmpty(); }
    // Chat folders cannot be selected.
    void toggle(const QString &key);
    // Whether rows were selected.
    bool clearSelection();
    // The selected rows in their loaded order.
    QList<DriveRow> selectedRows() const;

signals:
    // Loading, errors or the next cursor changed.
    void stateChanged();
    // Every first page hands over its path.
    void pathChanged(const QList<PathCrumb> &path);
    // A page was stored: the view checks whether it is filled.
    void pageStored();
    void selectingChanged(bool selecting);
    // A first page failed (its text); the rows shown, if any, stay.
    void firstPageFailed(const QString &text);

private:
    QCoro::Task<> loadFirst(quint64 generation);
    QCoro::Task<> loadNext(quint64 generation, QString cursor);
    void storeFirst(QList<DriveRow> rows, std::optional<QString> cursor, QList<PathCrumb> path);
    void selectionChangedFor(const QSet<QString> &keys);

    QPointer<DriveService> m_service;
    DrivePlace m_place;
    QList<DriveRow> m_rows;
    std::optional<QString> m_cursor;
    QList<PathCrumb> m_path;
    std::optional<QString> m_error;
    std::optional<QString> m_loadMoreError;
    QSet<QString> m_selection;
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_grid = false;
    bool m_loadingMore = false;
};
