#pragma once

#include "core/storage/CipherLane.h"
#include "core/storage/SecureStore.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <chrono>
#include <memory>

class QDBusServiceWatcher;
struct SecretServiceSecret;

// The desktop keyring, spoken to directly over the freedesktop Secret Service
// D-Bus API. Secrets cross the bus only encrypted: one session per backend,
// agreed by Diffie-Hellman (1024-bit MODP group, HKDF-SHA256, AES-128-CBC),
// opened on first use and again when the service restarts.
//
// Entries use the attributes, label and collection of the Qt keychain
// library's libsecret backend, so what earlier versions of the app wrote is
// read back and the other way round. The keyring cannot list entries, so
// every key written goes into an index entry first; wipe removes the indexed
// keys and the fixed keys of the application. An operation that does not
// finish within the time-out is an error (a hung keyring daemon must not hang
// us).
class SecretServiceBackend : public SecureStoreBackend {
public:
    explicit SecretServiceBackend(QString service,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                  QString busName = QStringLiteral("org.freedesktop.secrets"));
    ~SecretServiceBackend() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> wipe() override;

    // The entry that lists every key written through this backend.
    static QString indexKey();

private:
    struct Session;
    class Operation;

    QCoro::Task<std::optional<QString>> readEntry(QString key);
    QCoro::Task<> writeEntry(QString key, QString value);
    QCoro::Task<> removeEntry(QString key);
    QCoro::Task<> addToIndex(QString key);
    QCoro::Task<QStringList> readIndex();

    // Runs one entry operation with its deadline; a session the service no
    // longer knows is opened again and the operation retried once.
    template <typename T>
    QCoro::Task<T> attempt(QString what, std::function<QCoro::Task<T>(Operation &)> body);

    QCoro::Task<> ensureSession(Operation &op);
    QCoro::Task<std::optional<QString>> readWith(Operation &op, QString key);
    // The item's secret, or nothing when the item is gone.
    QCoro::Task<std::optional<SecretServiceSecret>> secretOf(Operation &op, QDBusObjectPath item);
    QCoro::Task<> writeWith(Operation &op, QString key, QString value);
    QCoro::Task<> removeWith(Operation &op, QString key);
    QCoro::Task<QList<QDBusObjectPath>> search(Operation &op, QMap<QString, QString> attributes);
    QCoro::Task<QDBusMessage> call(Operation &op, QString path, QString interface, QString method,
                                   QList<QVariant> arguments);
    QCoro::Task<> createItem(Operation &op, QVariantMap properties, QVariant secret);
    QCoro::Task<> createDefaultCollection(Operation &op);
    // Shows the keyring's prompt (when the service asks for one) and returns
    // its result; a dismissed prompt is an error.
    QCoro::Task<QVariant> prompt(Operation &op, QDBusObjectPath path);
    void dropSession();

    QString m_service;
    std::chrono::milliseconds m_timeout;
    QString m_busName;
    std::shared_ptr<Session> m_session;
    // Owned by the application object when there is one, so it goes before
    // the bus connection does at exit.
    QPointer<QDBusServiceWatcher> m_watcher;
    // Opening the session is done once, whoever asks first.
    CipherLane m_sessionLane{1};
    // Index updates are read-modify-write: one at a time.
    CipherLane m_indexLane{1};
};
