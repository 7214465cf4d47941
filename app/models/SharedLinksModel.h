#pragma once

#include "records/ShareLink.h"

#include <QCoro/QCoroTask>
#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

#include <optional>

class DriveService;

// The user's share links, page by page: reload() replaces them with the
// first page, loadMore() appends the next one. Every reload is numbered: an
// answer to an older reload, or a further page asked for before it, is
// dropped. After the share sheet of an item closes, patchItem() puts that
// item's links in place (new ones first, deleted ones out).
class SharedLinksModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        LinkIdRole = Qt::UserRole + 1, // QString
        // The row's element key: "link-" and the link's id.
        KeyRole, // QString
    };

    explicit SharedLinksModel(DriveService *service, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The link under an index of this model or of a proxy over it.
    static const ShareLink *linkOf(const QModelIndex &index);
    const QList<ShareLink> &links() const { return m_links; }

    // Nothing arrived yet (the skeleton, or the error view with an error).
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &loadMoreError() const { return m_loadMoreError; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_cursor.has_value(); }
    quint64 generation() const { return m_generation; }

    void reload();
    // Only with links held, a next page and no fetch running.
    void loadMore();
    // Clears the first load's error and loads again (the error view's retry).
    void retry();
    // The item's links fetched again and patched in; a failure changes nothing.
    QCoro::Task<> patchItem(QString itemId);

    // The held links with the item's fetched ones patched in: fetched links
    // not held come first, in their order; held links of the item are
    // replaced by the fetched one of the same id, or left out.
    static QList<ShareLink> patched(const QList<ShareLink> &held, const QString &itemId,
                                    const QList<ShareLink> &fetched);

signals:
    // Loading, errors or the next cursor changed.
    void stateChanged();
    // A page was stored: the view checks whether it is filled.
    void pageStored();
    // A reload failed while links were shown (they stay): its text.
    void refreshFailed(const QString &text);

private:
    QCoro::Task<> loadFirst(quint64 generation);
    QCoro::Task<> loadNext(quint64 generation, QString cursor);

    QPointer<DriveService> m_service;
    QList<ShareLink> m_links;
    std::optional<QString> m_cursor;
    std::optional<QString> m_error;
    std::optional<QString> m_loadMoreError;
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_loadingMore = false;
};
