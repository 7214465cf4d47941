/*
 * Joins a native GStreamer data channel to a Qt object. listen() hangs a shared DataChannelLink on
 * the native channel and connects its signals; each handler packs what happened into an event and
 * posts it through the relay to deliver(). The constructor looks that link up, so listen() must
 * have run on the same native channel before. Sending, closing and reading the buffered amount go
 * directly to the native channel.
 */
#include "core/webrtc/DataChannel.h"

#include "core/webrtc/GstGlue.h"

#include <QtCore/QList>

#include <variant>

namespace {

GstWebRTCDataChannel *channelOf(void *native)
{
    return static_cast<GstWebRTCDataChannel *>(native);
}

// Name of the object data through which the constructor finds what listen() stored.
const char kLinkKey[] = "kestrano-link";

} // namespace

// What the native channel's handlers share with the Qt object. It lives as
// long as the native channel (object data), so a handler still running on a
// GStreamer thread never meets a freed one; work for the Qt object goes
// through the relay and finds the object, or keeps the event until it exists.
struct DataChannelLink {
    using Event = std::variant<DataChannel::State, QByteArray, QString>;
    std::shared_ptr<Relay> relay;
    // Null before the Qt object is built and again after it is destroyed. Neither this nor the
    // list below is locked, so deliver(), constructor and destructor belong on one thread.
    DataChannel *channel = nullptr;
    QList<Event> early;

    // The posted closure holds its own share of the link, so the link survives even if the native
    // channel is freed before the event is delivered.
    void post(Event event, std::shared_ptr<DataChannelLink> self)
    {
        relay->post([self = std::move(self), event = std::move(event)] { self->deliver(event); });
    }
    void deliver(const Event &event)
    {
        if (!channel) {
            early.append(event);
            return;
        }
        if (const auto *state = std::get_if<DataChannel::State>(&event))
            channel->setState(*state);
        else if (const auto *bytes = std::get_if<QByteArray>(&event))
            emit channel->binaryMessage(*bytes);
        else if (const auto *text = std::get_if<QString>(&event))
            emit channel->textMessage(*text);
    }
};

namespace {

using LinkHolder = std::shared_ptr<DataChannelLink>;

// Signal handlers get the holder as a plain pointer; copying the shared pointer here is what gives
// the event its share.
void postEvent(LinkHolder *holder, DataChannelLink::Event event)
{
    (*holder)->post(std::move(event), *holder);
}

} // namespace

void DataChannel::listen(void *native, std::shared_ptr<Relay> relay)
{
    // Object data is a single pointer, so the shared pointer itself goes on the heap and is
    // deleted with the native channel. Call listen() once per channel: storing a second holder
    // would delete the one that the first handlers still point to.
    auto *holder = new LinkHolder(std::make_shared<DataChannelLink>());
    (*holder)->relay = std::move(relay);
    g_object_set_data_full(G_OBJECT(native), kLinkKey, holder,
                           [](gpointer data) { delete static_cast<LinkHolder *>(data); });
    g_signal_connect(native, "on-open",
                     G_CALLBACK(+[](GstWebRTCDataChannel *, LinkHolder *h) { postEvent(h, State::Open); }),
                     holder);
    g_signal_connect(native, "on-close",
                     G_CALLBACK(+[](GstWebRTCDataChannel *, LinkHolder *h) { postEvent(h, State::Closed); }),
                     holder);
    g_signal_connect(native, "on-error", G_CALLBACK(+[](GstWebRTCDataChannel *, GError *, LinkHolder *h) {
                         // An error closes the channel for good.
                         postEvent(h, State::Closed);
                     }),
                     holder);
    g_signal_connect(
        native, "on-message-data", G_CALLBACK(+[](GstWebRTCDataChannel *, GBytes *data, LinkHolder *h) {
            gsize size = 0;
            const auto *bytes = static_cast<const char *>(data ? g_bytes_get_data(data, &size) : nullptr);
            // Copies the bytes, since the GBytes belongs to the emitter and the event is delivered
            // later. Null data becomes an empty message.
            postEvent(h, QByteArray(bytes, qsizetype(size)));
        }),
        holder);
    g_signal_connect(native, "on-message-string",
                     G_CALLBACK(+[](GstWebRTCDataChannel *, const gchar *text, LinkHolder *h) {
                         postEvent(h, QString::fromUtf8(text));
                     }),
                     holder);
}

// Takes a reference of its own on the native channel, released in the destructor.
DataChannel::DataChannel(void *native, QObject *parent) : QObject(parent), m_native(gst_object_ref(native))
{
    auto *holder = static_cast<LinkHolder *>(g_object_get_data(G_OBJECT(m_native), kLinkKey));
    m_link = *holder;
    gchar *label = nullptr;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channelOf(m_native), "label", &label, "ready-state", &state, nullptr);
    m_label = QString::fromUtf8(label);
    g_free(label);
    // A channel may have opened before listen() connected, and then no signal tells of it. If an
    // open event is waiting as well, setState() drops the repeat.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        m_state = State::Open;
    // Set before the replay, because deliver() would otherwise put the events back in the list.
    m_link->channel = this;
    const auto early = std::exchange(m_link->early, {});
    for (const auto &event : early)
        m_link->deliver(event);
}

DataChannel::~DataChannel()
{
    // The link can outlive this object through the native channel or posted events, so the pointer
    // must not be left dangling.
    m_link->channel = nullptr;
    gst_object_unref(m_native);
}

// Closed is final and repeats are dropped, so an error followed by a close emits closed() once.
void DataChannel::setState(State state)
{
    if (m_state == state || m_state == State::Closed)
        return;
    m_state = state;
    if (state == State::Open)
        emit opened();
    else if (state == State::Closed)
        emit closed();
}

bool DataChannel::send(const QByteArray &bytes)
{
    if (m_state != State::Open)
        return false;
    // g_bytes_new() copies the data; our reference is given back right after the send, whatever
    // its result.
    GBytes *data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GError *error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(channelOf(m_native), data, &error);
    g_bytes_unref(data);
    if (error) {
        // The message is copied before the error that owns it is freed. Listeners hear of the
        // failure before send() returns.
        const QString text = QString::fromUtf8(error->message);
        g_clear_error(&error);
        emit errorOccurred(text);
    }
    return sent;
}

quint64 DataChannel::bufferedAmount() const
{
    // Has to be a guint64, as g_object_get() writes a value of the property's type through an
    // unchecked pointer.
    guint64 amount = 0;
    g_object_get(channelOf(m_native), "buffered-amount", &amount, nullptr);
    return amount;
}

void DataChannel::close()
{
    if (m_state == State::Closed)
        return;
    gst_webrtc_data_channel_close(channelOf(m_native));
    // Closes the Qt side at once instead of waiting for the native signal, which then changes
    // nothing.
    setState(State::Closed);
}
