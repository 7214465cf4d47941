/*
 * Fans one track's samples out to its senders and an optional view. The app sink's callback calls
 * deliver(), which counts the sample, then under m_mutex pushes a copy, or a blank buffer while
 * the track is disabled, to each attached app source, and last calls toImage(). The same mutex
 * guards the consumers, the image sink and the converter, so attach(), detach() and setImageSink()
 * wait for a delivery in progress. Pictures cross to the Qt side through a one-picture mailbox
 * with its own lock.
 */
#include "core/webrtc/TrackFeed.h"

#include <utility>

#pragma push_macro("signals")
#undef signals
#include <gst/audio/audio.h>
#pragma pop_macro("signals")

#include <cstring>

TrackFeed::~TrackFeed()
{
    const std::lock_guard lock(m_mutex);
    for (Consumer &consumer : m_consumers) {
        if (consumer.caps)
            gst_caps_unref(consumer.caps);
        gst_object_unref(consumer.appSrc);
    }
    if (m_converter)
        gst_video_converter_free(m_converter);
}

void TrackFeed::listenTo(GstElement *appSink)
{
    GstAppSinkCallbacks callbacks{};
    // The pull hands over a reference to the sample, so it is released here once deliver()
    // returns. No sample means the sink has ended or been stopped.
    callbacks.new_sample = [](GstAppSink *sink, gpointer feed) {
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        static_cast<TrackFeed *>(feed)->deliver(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The feed outlives the sink: its owner stops the pipeline before it goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(appSink), &callbacks, this, nullptr);
    if (m_kind != MediaKind::Video)
        return;
    // A decoder or a camera says how its pictures stand in a tag, not in
    // the pictures themselves.
    GstGlue::ObjectPtr<GstPad> pad(gst_element_get_static_pad(appSink, "sink"));
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer feed) {
            static_cast<TrackFeed *>(feed)->noteTags(GST_PAD_PROBE_INFO_EVENT(info));
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
}

void TrackFeed::noteTags(GstEvent *event)
{
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_TAG)
        return;
    // The tag list still belongs to the event, but the string read from it is a copy, so only the
    // string is freed. Tags without an orientation leave the last known rotation as it was.
    GstTagList *tags = nullptr;
    gst_event_parse_tag(event, &tags);
    gchar *orientation = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation))
        return;
    m_rotation = rotationOf(orientation);
    g_free(orientation);
}

int TrackFeed::rotationOf(const char *orientation)
{
    if (!orientation)
        return 0;
    const QByteArray value(orientation);
    // Mirroring is dropped and only the turn kept: "flip-rotate-90" gives 90, while "rotate-0"
    // matches no turn and falls through to 0.
    for (const int turn : {90, 180, 270}) {
        const QByteArray named = "rotate-" + QByteArray::number(turn);
        if (value == named || value == "flip-" + named)
            return turn;
    }
    return 0;
}

void TrackFeed::deliver(GstSample *sample)
{
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    if (!buffer || !caps)
        return;
    ++m_buffers;
    if (m_kind == MediaKind::Audio) {
        GstAudioInfo info;
        // Counts one sample for all channels together: 3840 bytes of 16-bit stereo, at 4 bytes a
        // frame, add 960.
        if (gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_BPF(&info) > 0)
            m_samples += gst_buffer_get_size(buffer) / GST_AUDIO_INFO_BPF(&info);
    }
    // Read once, so that all senders get the same kind of buffer for this sample even if the track
    // is switched meanwhile.
    const bool enabled = m_enabled;
    const std::lock_guard lock(m_mutex);
    for (Consumer &consumer : m_consumers) {
        // A newly attached sender has no caps yet, so they go ahead of its first buffer; after
        // that they are sent again only when the format changes.
        if (!consumer.caps || !gst_caps_is_equal(consumer.caps, caps)) {
            gst_caps_replace(&consumer.caps, caps);
            gst_app_src_set_caps(GST_APP_SRC(consumer.appSrc), caps);
        }
        // The sender's source stamps buffers with its own running time.
        GstBuffer *out = enabled ? gst_buffer_copy(buffer) : blankLike(buffer, caps);
        // Each sender has its own buffer here, so clearing the times leaves the source buffer and
        // the other senders untouched.
        GST_BUFFER_PTS(out) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(consumer.appSrc), out);
    }
    if (m_imageRelay && m_kind == MediaKind::Video)
        toImage(sample);
}

GstBuffer *TrackFeed::blankLike(GstBuffer *buffer, GstCaps *caps)
{
    const gsize size = gst_buffer_get_size(buffer);
    GstBuffer *blank = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(blank, &map, GST_MAP_WRITE))
        return blank;
    std::memset(map.data, 0, size);
    GstVideoInfo info;
    if (m_kind == MediaKind::Video && gst_video_info_from_caps(&info, caps) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420) {
        // Black in I420: luma 16, both chroma planes 128.
        for (guint plane = 0; plane < 3; ++plane) {
            const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, plane);
            // At 640x480 with a luma stride of 640, luma fills 307200 bytes from 0 and the chroma
            // planes 76800 each from 307200 and 384000, 460800 in all. A plane that would run past
            // the buffer's end is left at zero.
            const gsize bytes = gsize(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane)) * rows;
            const gsize offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
            if (offset + bytes <= size)
                std::memset(map.data + offset, plane == 0 ? 16 : 128, bytes);
        }
    }
    gst_buffer_unmap(blank, &map);
    return blank;
}

void TrackFeed::toImage(GstSample *sample)
{
    GstVideoInfo in;
    if (!gst_video_info_from_caps(&in, gst_sample_get_caps(sample)))
        return;
    const int width = GST_VIDEO_INFO_WIDTH(&in);
    const int height = GST_VIDEO_INFO_HEIGHT(&in);
    // The picture keeps the frame rate and pixel shape of the frames: the
    // converter takes only a change of format and layout.
    GstVideoInfo outInfo;
    gst_video_info_set_format(&outInfo, GST_VIDEO_FORMAT_RGBx, width, height);
    GST_VIDEO_INFO_FPS_N(&outInfo) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&outInfo) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&outInfo) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&outInfo) = GST_VIDEO_INFO_PAR_D(&in);
    // The converter is kept until the input format changes. The output layout is derived from the
    // input, so comparing the input alone is enough.
    if (!m_converter || !gst_video_info_is_equal(&in, &m_convertedFrom)) {
        if (m_converter)
            gst_video_converter_free(m_converter);
        m_converter = gst_video_converter_new(&in, &outInfo, nullptr);
        m_convertedFrom = in;
    }
    if (!m_converter)
        return;
    QImage image(width, height, QImage::Format_RGBX8888);
    // The buffer borrows the image's pixels without owning them, so the converter writes straight
    // into the QImage. Both sides use four bytes a pixel and no row padding: 640 pixels make 2560
    // bytes.
    GstBuffer *target = gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(), image.sizeInBytes(), 0,
                                                    image.sizeInBytes(), nullptr, nullptr);
    GstVideoFrame src;
    GstVideoFrame dst;
    if (gst_video_frame_map(&src, &in, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        if (gst_video_frame_map(&dst, &outInfo, target, GST_MAP_WRITE)) {
            gst_video_converter_frame(m_converter, &src, &dst);
            gst_video_frame_unmap(&dst);
            bool wake = false;
            {
                const std::lock_guard lock(m_mailbox->mutex);
                wake = !m_mailbox->posted;
                m_mailbox->image = std::move(image);
                m_mailbox->posted = true;
            }
            if (wake) {
                // The closure holds its own copies of the callback and the mailbox pointer, so it
                // needs nothing from the feed when it runs.
                m_imageRelay->post([onImage = m_onImage, mailbox = m_mailbox] {
                    QImage frame;
                    {
                        const std::lock_guard lock(mailbox->mutex);
                        // Picture and flag change in one locked step, so a frame that comes later
                        // posts its own wake-up. The callback runs after the lock is released and
                        // does not hold up delivery.
                        frame = std::exchange(mailbox->image, QImage());
                        mailbox->posted = false;
                    }
                    if (!frame.isNull())
                        onImage(frame);
                });
            }
        }
        gst_video_frame_unmap(&src);
    }
    gst_buffer_unref(target);
}

void TrackFeed::attach(GstElement *appSrc)
{
    const std::lock_guard lock(m_mutex);
    // A second entry for the same source would push each buffer to it twice. It also lets detach()
    // stop at the first match.
    for (const Consumer &consumer : m_consumers) {
        if (consumer.appSrc == appSrc)
            return;
    }
    m_consumers.push_back({GST_ELEMENT(gst_object_ref(appSrc))});
}

void TrackFeed::detach(GstElement *appSrc)
{
    const std::lock_guard lock(m_mutex);
    for (auto it = m_consumers.begin(); it != m_consumers.end(); ++it) {
        if (it->appSrc != appSrc)
            continue;
        if (it->caps)
            gst_caps_unref(it->caps);
        gst_object_unref(it->appSrc);
        m_consumers.erase(it);
        return;
    }
}

void TrackFeed::setImageSink(std::shared_ptr<Relay> relay, std::function<void(QImage)> onImage)
{
    const std::lock_guard lock(m_mutex);
    m_imageRelay = std::move(relay);
    m_onImage = std::move(onImage);
}
