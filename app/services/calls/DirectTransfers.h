#pragma once

#include "services/calls/DirectLink.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the secret-chat engine lends the direct media transfers: its
// messages, its control payloads (Olm-encrypted "xfer" payloads), the ICE
// servers from the server, and the attachment cipher and sealed storage.
class DirectTransferHost {
public:
    struct Message {
        bool outgoing = false;
        QString state; // "direct", "waiting", "loading", "ready", "failed", …
        std::optional<qint64> size;
        QString name;
    };
    virtual ~DirectTransferHost() = default;

    // A message with direct media; none for any other message.
    virtual std::optional<Message> message(const QString &chatId, const QString &messageId) = 0;
    // Stores the state (and the kept file's path), saves the message and notifies.
    virtual void setState(const QString &chatId, const QString &messageId, const QString &state,
                          const std::optional<QString> &path = std::nullopt) = 0;
    virtual QCoro::Task<> sendXfer(QString chatId, QString messageId, QString action, QJsonObject extra) = 0;
    virtual QCoro::Task<QJsonArray> fetchIceServers() = 0;
    // Decrypts the attachment cipher output and checks its SHA-256.
    virtual QCoro::Task<> decryptFile(QString encrypted, QString plain, QString chatId,
                                      QString messageId) = 0;
    // Seals the plain file as the message's media; the kept path.
    virtual QCoro::Task<QString> sealMedia(QString plain, QString chatId, QString messageId,
                                           QString name) = 0;
    // False once the engine has shut down.
    virtual bool isOpen() const = 0;
};

// Media of a secret chat sent straight to the peer device over a direct
// link, never through the server: the sender keeps the ciphertext and sends
// it on each "request"; the receiver writes it to a temporary file, checks
// its size, has it decrypted and sealed, and reports "done". One message
// never has two transfers; control payloads carry the link's signals in
// batches of 200 ms.
class DirectTransfers : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds flush{200};
        std::chrono::milliseconds open{30000};
        std::chrono::milliseconds done{60000};
        std::chrono::milliseconds idle{60000};
    };
    static constexpr qint64 kPieceBytes = 65536;

    // `mediaFolder` holds the senders' ciphertexts; `plainFolder` the receivers' temporary files.
    DirectTransfers(DirectTransferHost *host, QString mediaFolder, QString plainFolder,
                    QObject *parent = nullptr);
    ~DirectTransfers() override;

    DirectLink::Factory directLinks;
    Timings timings;
    // The free bytes for a folder (tests stand in a full disk).
    std::function<qint64(const QString &folder)> freeSpace;

    // Where the sender keeps a message's ciphertext ("<chat>/<message>_direct.enc",
    // not a sealed file); none for ids that may not name a path.
    std::optional<QString> directPath(const QString &chatId, const QString &messageId) const;
    static bool isPathSafeId(const QString &id);

    void onXfer(const QString &chatId, const QJsonObject &xfer);
    QCoro::Task<> requestDirect(QString chatId, QString messageId);
    QCoro::Task<> sendOver(QString chatId, QString messageId);
    void closeLink(const QString &messageId);
    bool hasTransfer(const QString &messageId) const { return m_transfers.contains(messageId); }
    const QJsonArray &iceServers() const { return m_iceServers; }

signals:
    // A receive ended ("ready" or "failed"); for tests and screens.
    void receiveEnded(const QString &messageId, const QString &state);

private:
    struct Transfer;
    Transfer &openTransfer(const QString &chatId, const QString &messageId);
    void startLink(Transfer &transfer, bool initiator);
    void queueSignal(const QString &messageId, const QJsonObject &signal);
    void flush(const QString &messageId);
    QCoro::Task<> refreshIceServers();
    QCoro::Task<> receiveOver(QString chatId, QString messageId);
    QCoro::Task<> receiveInto(QString chatId, QString messageId, QString encrypted, QString plain);
    void onDone(const QString &chatId, const QString &messageId);

    DirectTransferHost *m_host;
    QString m_mediaFolder;
    QString m_plainFolder;
    QJsonArray m_iceServers;
    QHash<QString, std::shared_ptr<Transfer>> m_transfers;
};
