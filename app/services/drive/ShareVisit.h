#pragma once

#include "records/PublicShare.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class ApiException;
class ApiService;
class OneShot;
class QTimer;

// One visit to the public page of a share code: what the page shows (a
// loading, error, gone or ok view over the last answer), the folder open in
// a folder share with the entries of every page loaded for it, the unlock
// token of a password link (held in memory only, never logged), the
// download ticket of the visit with its countdown, and the one download,
// play or save that may run at a time. Loads are numbered: an older answer
// never replaces a newer one. Downloads that come too early wait and ask
// again up to three times.
class ShareVisit : public QObject {
    Q_OBJECT
public:
    enum class View { Loading, Error, Gone, Ok };

    ShareVisit(ApiService *api, QString code, QObject *parent = nullptr);
    ~ShareVisit() override;

    // The length of one second of the countdown and of the retry waits
    // (tests shorten it so that nothing waits a minute).
    static void setSecondLength(std::chrono::milliseconds length);
    static std::chrono::milliseconds secondLength();

    // An address of an answer made absolute against the API origin.
    static QString resolveUrl(const QString &address);

    const QString &code() const { return m_code; }
    View view() const { return m_view; }
    const QString &errorText() const { return m_errorText; }
    // The copy the visitor kept in their own drive of a file its owner took down.
    const std::optional<QJsonObject> &savedItem() const { return m_savedItem; }
    const std::optional<PublicShare> &share() const { return m_share; }
    const QList<PublicItem> &items() const { return m_items; }
    const std::optional<QString> &folderId() const { return m_folderId; }
    bool refreshing() const { return m_refreshing; }
    bool unlocked() const { return m_unlockToken.has_value(); }
    bool hasTicket() const { return m_ticket.has_value(); }
    int secondsLeft() const { return m_secondsLeft; }
    // A download waits to ask again (its "Cancel" is offered).
    bool waitingToRetry() const { return static_cast<bool>(m_wake); }
    const std::optional<QString> &busyItem() const { return m_busyItem; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<QString> &passwordError() const { return m_passwordError; }
    bool unlocking() const { return m_unlocking; }
    bool requesting() const { return m_requesting; }
    const std::optional<QString> &fullPhotoUrl() const { return m_fullPhotoUrl; }
    // An item's download button may be pressed now: the countdown ran out,
    // a ticket is held and that item is not the one at work. (Another item
    // at work makes the press do nothing.)
    bool canDownload(const QString &itemId) const
    {
        return m_busyItem != itemId && m_secondsLeft == 0 && m_ticket.has_value();
    }

    // Loads a folder of the share (none: the shared item), or its next page.
    void load(std::optional<QString> folderId = std::nullopt, std::optional<QString> cursor = std::nullopt);
    void loadMore();
    void download(const PublicItem &item, bool play = false);
    // Stops a download that waits to ask again, without a notice.
    void cancelWait();
    void saveToStorage(const PublicItem &item);
    // Does nothing for an empty password or while an unlock runs.
    void unlock(const QString &password);
    void requestAccess();
    QCoro::Task<> report(QString reasonCode, std::optional<QString> details);
    // The drive's events: a decided access request to this link loads it again.
    void onStorageEvent(const QString &name, const QJsonObject &data);

signals:
    void changed();
    // The countdown moved (only the download buttons change).
    void ticked();
    // The password was accepted: the field empties.
    void passwordAccepted();
    // The address to fetch the item from, to save or play.
    void downloadReady(const PublicItem &item, const QString &url, bool play);
    void saved();
    void storageFull(const std::optional<QJsonObject> &details);

private:
    QCoro::Task<> loadNow(std::optional<QString> folderId, std::optional<QString> cursor);
    QCoro::Task<> downloadNow(PublicItem item, bool play);
    QCoro::Task<> saveNow(PublicItem item);
    QCoro::Task<> unlockNow(QString password);
    QCoro::Task<> requestNow();
    QCoro::Task<> loadPhotoNow(QString itemId);
    void startCountdown(qint64 seconds);
    void tick();
    void loadPhoto();
    void setNotice(const QString &text);
    // Any failure as the server's refusal; one of another kind is logged and
    // reads as the lost connection.
    static ApiException asApi(std::exception_ptr error, const QString &what);

    QPointer<ApiService> m_api;
    QString m_code;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    View m_view = View::Loading;
    QString m_errorText;
    std::optional<QJsonObject> m_savedItem;
    std::optional<PublicShare> m_share;
    QList<PublicItem> m_items;
    std::optional<QString> m_folderId;
    bool m_refreshing = false;
    std::optional<QString> m_unlockToken;
    std::optional<QString> m_ticket;
    int m_secondsLeft = 0;
    QTimer *m_countdown = nullptr;
    QTimer *m_retryTimer = nullptr;
    std::shared_ptr<OneShot> m_wake;
    bool m_cancelled = false;
    std::optional<QString> m_busyItem;
    std::optional<QString> m_notice;
    std::optional<QString> m_passwordError;
    bool m_unlocking = false;
    bool m_requesting = false;
    int m_loadNumber = 0;
    std::optional<QString> m_fullPhotoUrl;
    bool m_photoRequested = false;
};
