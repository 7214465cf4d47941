// Reading the media-room client's events: bytes that are no event, frame
// sizes that would make the copy run past the frame or wrap around, sound
// frames of the wrong shape, and the room events that move the call's link.
#include "RoomEvents.h"

#include <QtTest/QTest>

#include <string>

// The links table keeps its expected value in a column of this type. A column is stored through
// Qt's meta-type system, so the type has to be declared here before addColumn and QTEST can use
// it.
Q_DECLARE_METATYPE(std::optional<RoomLink>)

namespace {

// A non-zero address with no memory set up behind it. The tests hand it in and compare it as a
// number, so they hold only while the readers pass the address on without reading through it.
constexpr uint64_t kSomewhere = 0x1000;

// Builds the description of a picture without building pixels. The size and the address are
// independent, so a test can claim a huge picture without allocating it.
lk::VideoBufferInfo videoFrame(int type, quint32 width, quint32 height, quint32 stride,
                               uint64_t data = kSomewhere)
{
    lk::VideoBufferInfo frame;
    frame.set_type(type);
    frame.set_width(width);
    frame.set_height(height);
    // A stride of 0 leaves the field unset instead of writing a zero. This is how the rows that
    // say "no stride given" reach pictureOf.
    if (stride)
        frame.set_stride(stride);
    frame.set_data_ptr(data);
    return frame;
}

} // namespace

class TestRoomEvents : public QObject {
    Q_OBJECT

private slots:
    // Bytes are read as an event only when they are one; the frames of
    // streams are told apart from everything else.
    void readsOnlyEvents()
    {
        lk::FfiEvent sent;
        // The stream gets 7 and the frame's handle gets 9, two different numbers, so a reader that
        // swapped the two would fail the comparisons below.
        sent.mutable_video_stream_event()->set_stream_handle(7);
        sent.mutable_video_stream_event()
            ->mutable_frame_received()
            ->mutable_buffer()
            ->mutable_handle()
            ->set_id(9);
        // The string owns the bytes that data points into, so it has to stay alive and unchanged
        // until the last read below.
        const std::string bytes = sent.SerializeAsString();
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());

        const std::shared_ptr<lk::FfiEvent> read = RoomEvents::read(data, bytes.size());
        QVERIFY(read);
        const std::optional<RoomEvents::StreamFrame> frame = RoomEvents::streamFrameOf(*read);
        QVERIFY(frame);
        QCOMPARE(frame->stream, 7u);
        QCOMPARE(frame->frame, 9u);

        QVERIFY(!RoomEvents::read(data, bytes.size() - 1)); // cut short
        QVERIFY(!RoomEvents::read(nullptr, 4));
        const uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x0f};
        QVERIFY(!RoomEvents::read(garbage, sizeof garbage));

        // A valid event of another kind: it has to give an empty result, not a frame with zero
        // handles.
        lk::FfiEvent room;
        room.mutable_room_event()->mutable_reconnecting();
        QVERIFY(!RoomEvents::streamFrameOf(room));
    }

    void pictures_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::addColumn<quint32>("stride");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("takenStride");
        // Four bytes a pixel: without a stride, the row size is worked out from the width, 640 × 4
        // = 2560.
        QTest::newRow("packed, no stride given") << 0 << 640u << 360u << 0u << true << 2560;
        QTest::newRow("rows padded") << 0 << 640u << 360u << 2600u << true << 2600;
        // This row and the next two each hold exactly 8,847,360 pixels (4096 × 2160, 2160 × 4096,
        // 8192 × 1080). Together with the refusals after them they show that the area is limited,
        // not just each side.
        QTest::newRow("4K") << 0 << 4096u << 2160u << 0u << true << 16384;
        QTest::newRow("4K upright") << 0 << 2160u << 4096u << 0u << true << 8640;
        QTest::newRow("a very wide strip") << 0 << 8192u << 1080u << 0u << true << 32768;
        // Each side is accepted on its own in the row above or below 8192, but 8192 × 8192 is
        // 67,108,864 pixels, far past the accepted area.
        QTest::newRow("largest side both ways") << 0 << 8192u << 8192u << 0u << false << 0;
        // One line more than the accepted 4096 × 2160 gives 8,851,456 pixels, which pins the edge
        // of the area limit from above.
        QTest::newRow("just past 4K") << 0 << 4096u << 2161u << 0u << false << 0;
        // A line of 640 pixels needs 2560 bytes. With a stride of 2000 the rows would overlap, so
        // the frame is refused.
        QTest::newRow("rows shorter than a line") << 0 << 640u << 360u << 2000u << false << 0;
        // 0x40000001 × 4 is 0x100000004, which in 32 bits becomes 4. A row size worked out in 32
        // bits would make this giant width look like a single pixel.
        QTest::newRow("width wraps the row size") << 0 << 0x40000001u << 2u << 0u << false << 0;
        // The stride of 8 is larger than the wrapped row size of 4, so a check of the stride
        // against a 32-bit product would let this row through.
        QTest::newRow("wrapped width with a small stride") << 0 << 0x40000001u << 2u << 8u << false << 0;
        QTest::newRow("height past any screen") << 0 << 16u << 0x80000000u << 0u << false << 0;
        // The stride is well above the 64 bytes that 16 pixels need, so a lower bound alone would
        // accept it. Sixteen such rows would come to almost 64 GiB.
        QTest::newRow("stride past any screen") << 0 << 16u << 16u << 0xfffffff0u << false << 0;
        QTest::newRow("no width") << 0 << 0u << 360u << 0u << false << 0;
        QTest::newRow("no height") << 0 << 640u << 0u << 0u << false << 0;
        QTest::newRow("not the format asked for") << 1 << 640u << 360u << 0u << false << 0;
    }

    // A picture is copied from the library's memory only in a size that
    // fits what the frame says it holds.
    void pictures()
    {
        QFETCH(int, type);
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        QFETCH(quint32, stride);
        QFETCH(bool, taken);
        const std::optional<RoomEvents::Picture> picture =
            RoomEvents::pictureOf(videoFrame(type, width, height, stride));
        // Refused rows end here, because there is no picture to look into. Their takenStride of 0
        // is a filler that is not compared.
        QCOMPARE(bool(picture), taken);
        if (!taken)
            return;
        QTEST(picture->stride, "takenStride");
        QCOMPARE(picture->width, int(width));
        QCOMPARE(picture->height, int(height));
        // The product is taken in size_t and counts the padding of each row, the last one
        // included: a stride of 2600 over 360 rows gives 936,000 bytes.
        QCOMPARE(picture->bytes, size_t(picture->stride) * height);
        QCOMPARE(picture->data, uintptr_t(kSomewhere));
        // The same shape was accepted above, so the null address is the one thing that can cause
        // this refusal.
        QVERIFY(!RoomEvents::pictureOf(videoFrame(type, width, height, stride, 0))); // no pixels
    }

    void sound_data()
    {
        QTest::addColumn<quint32>("channels");
        QTest::addColumn<quint32>("samples");
        QTest::addColumn<bool>("taken");
        QTest::newRow("10 ms mono") << 1u << 480u << true;
        QTest::newRow("a second") << 1u << 48000u << true;
        QTest::newRow("stereo") << 2u << 480u << false;
        QTest::newRow("empty") << 1u << 0u << false;
        // As a signed 32-bit int this count would turn into -1, and the result's count is compared
        // with an int below.
        QTest::newRow("count past an int") << 1u << 0xffffffffu << false;
    }

    void sound()
    {
        QFETCH(quint32, channels);
        QFETCH(quint32, samples);
        QFETCH(bool, taken);
        lk::AudioFrameBufferInfo frame;
        frame.set_data_ptr(kSomewhere);
        frame.set_num_channels(channels);
        frame.set_samples_per_channel(samples);
        const std::optional<RoomEvents::Sound> sound = RoomEvents::soundOf(frame);
        QCOMPARE(bool(sound), taken);
        if (taken)
            QCOMPARE(sound->count, int(samples));
        // Without its address even a frame of an accepted shape is refused. The rows refused for
        // their shape simply stay refused.
        frame.clear_data_ptr();
        QVERIFY(!RoomEvents::soundOf(frame));
    }

    void links_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("reason");
        // An empty optional means the event leaves the link as it is, which differs from an event
        // that moves it to some state.
        QTest::addColumn<std::optional<RoomLink>>("link");
        QTest::newRow("reconnecting") << "reconnecting" << 0 << std::optional(RoomLink::Reconnecting);
        QTest::newRow("reconnected") << "reconnected" << 0 << std::optional(RoomLink::Connected);
        QTest::newRow("left by this client") << "disconnected" << 1 << std::optional<RoomLink>();
        QTest::newRow("same identity elsewhere") << "disconnected" << 2 << std::optional(RoomLink::Elsewhere);
        QTest::newRow("removed from the room") << "disconnected" << 4 << std::optional(RoomLink::Ended);
        QTest::newRow("room deleted") << "disconnected" << 5 << std::optional(RoomLink::Ended);
        QTest::newRow("server shut down") << "disconnected" << 3 << std::optional(RoomLink::Lost);
        // The -1 is not sent as a reason: links() takes a negative number as the sign to leave the
        // field unset.
        QTest::newRow("no reason") << "disconnected" << -1 << std::optional(RoomLink::Lost);
        QTest::newRow("unknown reason") << "disconnected" << 99 << std::optional(RoomLink::Lost);
        QTest::newRow("someone speaks") << "speakers" << 0 << std::optional<RoomLink>();
        QTest::newRow("empty event") << "" << 0 << std::optional<RoomLink>();
    }

    void links()
    {
        QFETCH(QString, event);
        QFETCH(int, reason);
        // The kind of event is set by touching its mutable accessor, even where there is nothing
        // to fill in. The row with an empty name matches no branch and leaves the room event
        // without a kind.
        lk::RoomEvent room;
        if (event == QLatin1String("reconnecting"))
            room.mutable_reconnecting();
        else if (event == QLatin1String("reconnected"))
            room.mutable_reconnected();
        else if (event == QLatin1String("speakers"))
            room.mutable_active_speakers_changed()->add_participant_identities("u2");
        else if (event == QLatin1String("disconnected") && reason < 0)
            room.mutable_disconnected();
        else if (event == QLatin1String("disconnected"))
            room.mutable_disconnected()->set_reason(reason);
        QTEST(RoomEvents::linkOf(room), "link");
    }
};

QTEST_GUILESS_MAIN(TestRoomEvents)
#include "tst_room_events.moc"
