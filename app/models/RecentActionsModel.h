#pragma once

#include "records/AdminLogEntry.h"

#include <QtCore/QAbstractListModel>

#include <functional>
#include <optional>

// A chat's recent actions as the screen lists them: one row per entry in the
// server's order, each with its headline, detail line and time, then one
// footer row: the failure of the last older page, and either the note that
// actions are kept 48 hours (on the last page) or "Load older". Older pages
// come only when asked: the footer's button calls fetchMore, and the view
// never pulls them by itself (canFetchMore stays false).
class RecentActionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Entry, Footer };
    enum Role {
        KindRole = Qt::UserRole + 1,
        HeadlineRole,
        DetailRole,
        TimeRole,
        FooterErrorRole,
        HasOlderRole,
        LoadingOlderRole,
    };

    explicit RecentActionsModel(QObject *parent = nullptr);

    // A first page replaces the list; an older one is appended.
    void setFirstPage(const QList<AdminLogEntry> &entries, std::optional<QString> nextCursor);
    void appendPage(const QList<AdminLogEntry> &entries, std::optional<QString> nextCursor);
    // No entries, and no footer, while a first page loads.
    void clear();
    void setLoadingOlder(bool loading);
    void setFooterError(std::optional<QString> error);
    // Asked for by fetchMore while an older page exists and none loads.
    void setFetcher(std::function<void()> fetcher) { m_fetcher = std::move(fetcher); }

    bool loaded() const { return m_loaded; }
    const QList<AdminLogEntry> &entries() const { return m_entries; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    bool loadingOlder() const { return m_loadingOlder; }
    const std::optional<QString> &footerError() const { return m_footerError; }
    Kind kindAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Shown {
        QString headline;
        QString detail;
        QString time;
    };
    static Shown shownOf(const AdminLogEntry &entry);
    void footerChanged();

    QList<AdminLogEntry> m_entries;
    QList<Shown> m_shown;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_footerError;
    bool m_loaded = false;
    bool m_loadingOlder = false;
    std::function<void()> m_fetcher;
};
