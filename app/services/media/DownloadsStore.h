#pragma once

#include "core/storage/TokenWriteChain.h"
#include "services/media/Download.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

class EncryptedStore;

// The list of downloaded files, newest first, at most 200, one row per media
// id, sealed in the encrypted store. One per signed-in account: the root
// object points it at the account with setAccount, so switching accounts
// never shows another account's files.
class DownloadsStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimit = 200;

    explicit DownloadsStore(QObject *parent = nullptr);
    ~DownloadsStore() override;

    const QList<Download> &rows() const { return m_rows; }

    // The account whose list this is (none: the machine-wide list of a
    // single-account install). Empties the list; call load afterwards.
    void setAccount(const std::optional<QString> &userId);

    QCoro::Task<> load();
    QCoro::Task<> record(Download row);
    // Deletes the files of the rows it takes out.
    QCoro::Task<> remove(QString mediaId);
    // Files are not touched.
    QCoro::Task<> clear();

    // The record an account's list is kept under.
    static QString recordKeyOf(const QString &userId);
    // Deletes the list of an account that leaves this machine (its files go
    // with its media index).
    static QCoro::Task<> wipeAccount(QString userId);

signals:
    void changed();

private:
    QCoro::Task<> persist();
    QString recordKey() const;

    std::unique_ptr<EncryptedStore> m_store;
    std::optional<QString> m_account;
    QList<Download> m_rows;
    // Writes run one after another, each with the list as it is then.
    TokenWriteChain m_writes;
    quint64 m_generation = 0;
};
