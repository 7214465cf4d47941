#pragma once

#include "features/home/HomePage.h"
#include "records/Media.h"
#include "services/media/MediaSaving.h"

#include <QtCore/QPointer>
#include <QtWidgets/QListView>

#include <functional>
#include <optional>

class PublicEntriesModel;
class PublicEntryDelegate;
class QLineEdit;
class QPushButton;
class QScrollArea;
class ShareVisit;
struct PublicItem;

// The public page a share link opens: who shared it and either one file (a
// preview, its size, views and downloads) or a folder (breadcrumbs, the
// entries page by page, sub-folders), with download or play after the
// visit's countdown, saving into the visitor's own drive, unlocking a
// password link, asking the owner for access and reporting the link. A
// link taken down or gone shows so; a file the visitor saved before its
// owner removed it leads to their own copy.
class ShareLinkScreen : public HomePage {
    Q_OBJECT
public:
    // Hands a downloaded item to the device (the media saver shows its own
    // progress and outcome).
    using SaveToDevice =
        std::function<void(QWidget *context, const Media &media, MediaSaving::SaveTarget target)>;

    ShareLinkScreen(QString code, SaveToDevice saveToDevice, QWidget *parent = nullptr);
    ~ShareLinkScreen() override;

    ShareVisit *visit() const { return m_visit; }
    PublicEntriesModel *entries() const { return m_model; }
    QListView *entryList() const { return m_list; }
    PublicEntryDelegate *entryDelegate() const { return m_delegate; }
    // Shows what the visit holds (its changes are shown on the next turn).
    bool upToDate() const { return !m_rebuildPending; }
    // Runs what a click on that part of the entry at that row does.
    void activateEntry(int row, bool save = false);

    // The record a downloaded item is saved as: its name and type (a file
    // without type as "application/octet-stream"), and an id of its own so
    // that it never stands for a chat file of the same id.
    static Media mediaOf(const QString &code, const PublicItem &item, const QString &url);
    static MediaSaving::SaveTarget targetOf(const Media &media);
    // "3 views · 1 download".
    static QString countsText(qint64 views, qint64 downloads);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void updateCountdown();
    void onDownloadReady(const PublicItem &item, const QString &url, bool play);
    void report();
    QWidget *buildPage();
    QWidget *buildLocked();
    QWidget *buildSavedGone();
    QWidget *buildFolder();
    QWidget *buildFile(const PublicItem &item);
    QWidget *buildPreview(const PublicItem &item);
    QWidget *fileCard(const PublicItem &item, bool stats);
    QWidget *noticeLabel(bool keyed);
    // The entries are as tall as their rows: the folder page scrolls as one.
    void fitEntryList();
    // Scrolls the folder page so that the entry at index shows.
    void revealEntry(const QModelIndex &index);

    QString m_code;
    SaveToDevice m_saveToDevice;
    ShareVisit *m_visit = nullptr;
    PublicEntriesModel *m_model = nullptr;
    PublicEntryDelegate *m_delegate = nullptr;
    QPointer<QListView> m_list;
    // The folder page's scroll area and the folder it shows, so a rebuild
    // for the same folder (a page loaded, a notice) keeps the place.
    QPointer<QScrollArea> m_folderScroll;
    std::optional<QString> m_folderScrolled;
    QPointer<QLineEdit> m_password;
    QPointer<QWidget> m_reportButton;
    QList<QPointer<QPushButton>> m_downloadButtons;
    QPointer<QWidget> m_play;
    bool m_started = false;
    bool m_rebuildPending = false;
};
