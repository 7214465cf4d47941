#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <functional>
#include <memory>

// A byte link straight to a peer device for one direct media transfer.
// Chunks arrive through chunkReceived() until ended() (closed normally) or
// failed(); failing also fails a pending opened().
class DirectLink : public QObject {
    Q_OBJECT
public:
    using SignalSink = std::function<void(const QJsonObject &)>;
    using Factory = std::function<std::unique_ptr<DirectLink>(bool initiator, const QJsonArray &iceServers,
                                                              SignalSink sendSignal)>;

    using QObject::QObject;

    // Completes when the channel is open; raises the link's error.
    virtual QCoro::Task<> opened() = 0;
    virtual bool isOpen() const = 0;
    // Sends one chunk, waiting while too much is buffered.
    virtual QCoro::Task<> send(QByteArray bytes) = 0;
    // One signal object from the peer ({"type": "offer" | "answer" | "ice", …}).
    virtual void signal(const QJsonObject &signal) = 0;
    virtual void close() = 0;

signals:
    void chunkReceived(const QByteArray &bytes);
    void ended();
    void failed(const QString &error);
};
