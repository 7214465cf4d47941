#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class Relay;
struct DataChannelLink;

// One WebRTC data channel of a peer connection. Events arrive on the Qt
// thread; send() queues the bytes in the channel (see bufferedAmount()).
class DataChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Connecting, Open, Closing, Closed };

    ~DataChannel() override;

    QString label() const { return m_label; }
    State state() const { return m_state; }
    // False when the channel is not open or refused the bytes.
    bool send(const QByteArray &bytes);
    quint64 bufferedAmount() const;
    void close();

signals:
    void opened();
    void closed();
    void errorOccurred(const QString &error);
    void binaryMessage(const QByteArray &bytes);
    void textMessage(const QString &text);

private:
    friend class PeerConnection;
    friend struct DataChannelLink;
    // Listens to a native channel at once (from any thread): what arrives
    // before the Qt object exists is kept for it, in order.
    static void listen(void *native, std::shared_ptr<Relay> relay);
    DataChannel(void *native, QObject *parent);
    void setState(State state);

    void *m_native; // the GstWebRTCDataChannel (a reference)
    std::shared_ptr<DataChannelLink> m_link;
    QString m_label;
    State m_state = State::Connecting;
};
