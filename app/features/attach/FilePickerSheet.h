#pragma once

#include "features/attach/AttachFiles.h"
#include "features/attach/BottomSheet.h"
#include "services/media/Download.h"
#include "services/media/RecentFiles.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SectionTextArea;
class StateStack;

// The "Select file" sheet: the system's dialog for any file or for photos and
// videos sent uncompressed, the files the app sent and downloaded, and the
// recent files of the account, of which up to 10 can be ticked and sent with
// a caption. It closes with an AttachResult whose files go as documents.
class FilePickerSheet : public BottomSheet {
    Q_OBJECT
public:
    static constexpr int kMaxTicked = 10;

    FilePickerSheet(QWidget *context, QString accountId, QList<Download> downloads, QStringList mediaPaths);

    static QCoro::Task<std::optional<AttachResult>> ask(QWidget *context, QString accountId,
                                                        QList<Download> downloads, QStringList mediaPaths);

    const std::optional<AttachResult> &result() const { return m_result; }
    const QStringList &ticked() const { return m_ticked; }
    bool ownView() const { return m_own; }
    QString errorText() const;
    QListWidget *recentList() const { return m_recentList; }
    QListWidget *ownList() const { return m_ownList; }

    void toggle(const QString &path);
    void showOwnFiles();
    void showHome();
    QCoro::Task<> loadRecent();
    QCoro::Task<> loadOwn();
    using Loader = std::function<QCoro::Task<QList<PickableFile>>()>;
    // Where the recent list comes from: the account's record and downloads
    // unless told otherwise. Takes effect at the next load.
    void setRecentLoader(Loader load) { m_loadRecent = std::move(load); }
    QCoro::Task<> pickSystem(bool gallery);
    QCoro::Task<> sendTicked();

private:
    // One file list with where it shows its state and how it is asked for.
    struct Listing {
        StateStack *states;
        QListWidget *list;
        QString emptyText;
        Loader load;
    };
    QCoro::Task<> loadList(Listing listing);
    QCoro::Task<> finish(QStringList paths, std::optional<QString> caption);
    void fill(QListWidget *list, const QList<PickableFile> &rows);
    void refreshTicks();
    QWidget *homePage();

    QString m_accountId;
    QList<Download> m_downloads;
    QStringList m_mediaPaths;
    QStringList m_ticked;
    bool m_own = false;
    bool m_finishing = false;
    std::optional<AttachResult> m_result;
    Loader m_loadRecent;

    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_error = nullptr;
    QStackedWidget *m_pages = nullptr;
    QListWidget *m_recentList = nullptr;
    StateStack *m_recentStates = nullptr;
    QListWidget *m_ownList = nullptr;
    StateStack *m_ownStates = nullptr;
    QWidget *m_sendBar = nullptr;
    SectionTextArea *m_caption = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_sendBadge = nullptr;
};
