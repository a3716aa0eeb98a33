// The media back end over GStreamer: one playbin per file. Audio goes to the
// system's output when one works, else to a clock-synchronised null sink;
// video frames end in an app sink as RGBA, the newest kept for the reader.
// The bus is polled, never watched, so no GLib main loop is needed and any
// thread may own a pipeline.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/HostFiles.h"
#include "platform/Media.h"
#include "platform/posix/Log.h"

namespace platform::media {
namespace {

using detail::logLine;

// Preparing a file decodes up to its first buffers; a file that has not got
// that far by then counts as one that cannot be played.
constexpr GstClockTime kPrepareTimeout = 10 * GST_SECOND;

// playbin's flags: video, audio, volume applied in software.
constexpr guint kFlagVideo = 0x1, kFlagAudio = 0x2, kFlagSoftVolume = 0x10;

// Null means that GStreamer plays the files. The pointer is not owned: whoever sets it keeps the
// backend alive for as long as it is set.
std::atomic<Backend*> g_backend{nullptr};
// Guards g_tap and g_tapContext as a pair, since streaming threads read them while a test may be
// changing them.
std::mutex g_tapLock;
AudioTap g_tap = nullptr;
void* g_tapContext = nullptr;

// The static runs GStreamer's start once per process, even with several threads arriving together.
// A failure is remembered as well: later calls return false without a second try or a second log
// line.
bool initialised() {
    static const bool ok = [] {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error)) return true;
        logLine("platform::media::openPipeline", "GStreamer does not start: %s", error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }();
    return ok;
}

// Whether the system's audio output works here, asked once: on machines
// without sound every device sink fails to open, and the null sink stands in.
bool systemAudioWorks() {
    static const bool works = [] {
        GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (!sink) return false;
        // READY is the state in which a sink opens its device, so reaching it shows whether output
        // is possible without playing anything.
        bool ok = gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
        if (ok) {
            // autoaudiosink falls back to a fake sink of its own when no
            // device opens: that is "no output" too.
            GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
            GValue item = G_VALUE_INIT;
            while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
                GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
                if (f && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), "fakesink") == 0) ok = false;
                // The iterator puts a new reference into item on each turn; the reset drops the
                // old one before the next.
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(it);
        }
        // An element must be back in NULL before its last reference goes, or GStreamer complains
        // and the device may stay open.
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return ok;
    }();
    return works;
}

// Runs on a streaming thread. A null sample means the stream has ended or the sink is stopping.
// The tap gets the number of 16-bit values over all channels, not of frames: 4096 bytes of stereo
// are 2048 values, or 1024 per channel. It is called with g_tapLock held, so it must not call
// setAudioTapForTesting itself, which would wait for the same lock.
GstFlowReturn tapSample(GstAppSink* sink, gpointer) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gint channels = 1;
    gst_structure_get_int(s, "channels", &channels);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard<std::mutex> lock(g_tapLock);
        if (g_tap) g_tap(reinterpret_cast<const int16_t*>(map.data), map.size / 2, channels, g_tapContext);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The choice is made once, when a pipeline opens. A tap set later does not reach a pipeline that
// was opened without one, while a tapped pipeline follows whatever tap is current. Without
// clockSync the sinks take data as fast as it is decoded, so a system output, bound to real time,
// is not considered.
GstElement* makeAudioSink(bool clockSync) {
    bool tapped;
    {
        std::lock_guard<std::mutex> lock(g_tapLock);
        tapped = g_tap != nullptr;
    }
    if (tapped) {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
        g_object_set(sink, "caps", caps, "sync", clockSync ? TRUE : FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = tapSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, nullptr, nullptr);
        return sink;
    }
    if (clockSync && systemAudioWorks()) return gst_element_factory_make("autoaudiosink", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", clockSync ? TRUE : FALSE, nullptr);
    return sink;
}

class GstPipeline final : public Pipeline {
public:
    // Takes over the caller's reference to playbin; the bus reference comes from
    // gst_element_get_bus, and the destructor gives both back. For video, the app sink must
    // already be set on playbin, because it is fetched here to attach onFrame. The callback holds
    // this object's address, so a pipeline must not move once built.
    GstPipeline(GstElement* playbin, bool video) : playbin_(playbin), bus_(gst_element_get_bus(playbin)) {
        if (video) {
            GstElement* sink = nullptr;
            g_object_get(playbin_, "video-sink", &sink, nullptr);
            if (sink) {
                GstAppSinkCallbacks callbacks{};
                callbacks.new_sample = &GstPipeline::onFrame;
                gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
                // g_object_get returned a reference of its own; playbin still holds the sink.
                gst_object_unref(sink);
            }
        }
    }
    ~GstPipeline() override {
        // Going to NULL stops the streaming threads. It has to come first: after it onFrame no
        // longer runs, and newest_ can be released without the lock.
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(playbin_);
        if (newest_) gst_sample_unref(newest_);
    }

    // Waits for the first buffers; false (with the bus's error logged) when
    // the file cannot be played.
    bool prepare(const std::string& path) {
        // The change to PAUSED is normally asynchronous, so the first call mostly just starts it
        // and the second waits for its end, at most kPrepareTimeout. A result other than SUCCESS,
        // such as a change still under way at the timeout, counts as a failure.
        if (gst_element_set_state(playbin_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
            gst_element_get_state(playbin_, nullptr, nullptr, kPrepareTimeout) == GST_STATE_CHANGE_SUCCESS)
            return true;
        std::string reason = "not prepared in time";
        // A decoder's reason arrives as a bus message and not through the state call. If none is
        // waiting, the text about time stands.
        if (GstMessage* m = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            if (error) reason = error->message;
            if (error) g_error_free(error);
            gst_message_unref(m);
        }
        logLine("platform::media::openPipeline", "%s cannot be played: %s", path.c_str(), reason.c_str());
        return false;
    }

    // True means that the change was accepted, not that it is complete: an asynchronous change
    // still under way also counts as success. Later trouble arrives through nextEvent.
    bool run() override { return setState(GST_STATE_PLAYING); }
    bool pause() override { return setState(GST_STATE_PAUSED); }
    bool stop() override {
        // READY forgets the position: the next run starts from the beginning.
        return setState(GST_STATE_READY);
    }
    bool seekToStart() override {
        GstState state = GST_STATE_NULL;
        // With a timeout of 0 this reads the present state without waiting for a change in
        // progress. States are ordered NULL, READY, PAUSED, PLAYING, so after stop() the test
        // below holds and no seek is sent.
        gst_element_get_state(playbin_, &state, nullptr, 0);
        if (state < GST_STATE_PAUSED) return true;  // it starts at 0 anyway
        // FLUSH throws away what is already queued, so the jump is heard and seen at once, and it
        // also lets a stream that has reached its end play again.
        return gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
    }
    void setVolume(int32_t hundredthsDb) override {
        g_object_set(playbin_, "volume", volumeToGain(hundredthsDb), nullptr);
    }
    int32_t nextEvent(int32_t* code) override {
        // Takes the oldest matching message; gst_bus_pop_filtered discards the others it passes on
        // the way. An empty bus returns at once, since nothing here waits.
        GstMessage* m =
            gst_bus_pop_filtered(bus_, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!m) return kResultNoEvent;
        const bool eos = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        gst_message_unref(m);
        if (code) *code = eos ? kEventComplete : kEventErrorAbort;
        return kResultOk;
    }
    bool takeFrame(VideoFrame& frame) override {
        GstSample* sample = nullptr;
        uint64_t serial;
        {
            // The lock covers just the taking of a reference. The sample then stays valid while
            // its rows are copied, even if onFrame replaces newest_, and the streaming thread is
            // not held up by the copy.
            std::lock_guard<std::mutex> lock(frameLock_);
            if (!newest_ || serial_ == frame.serial) return false;
            sample = gst_sample_ref(newest_);
            serial = serial_;
        }
        bool ok = false;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int32_t w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            const size_t row = static_cast<size_t>(w) * 4;
            // Rows may be padded in the buffer, and the last one need not have its padding. With w
            // 3, h 2 and a stride of 16, a row is 12 bytes and the buffer needs 16 + 12 = 28. The
            // copy drops the padding, so rgba holds 24 bytes. If a check fails, frame keeps its
            // old content and serial.
            if (w > 0 && h > 0 && stride >= row && map.size >= stride * static_cast<size_t>(h - 1) + row) {
                frame.rgba.resize(row * static_cast<size_t>(h));
                for (int32_t y = 0; y < h; ++y)
                    std::memcpy(frame.rgba.data() + row * y, map.data + stride * y, row);
                frame.width = w;
                frame.height = h;
                frame.serial = serial;
                ok = true;
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return ok;
    }

private:
    bool setState(GstState state) { return gst_element_set_state(playbin_, state) != GST_STATE_CHANGE_FAILURE; }

    // Streaming thread: keeps the newest sample; the reader copies it.
    static GstFlowReturn onFrame(GstAppSink* sink, gpointer self) {
        auto* p = static_cast<GstPipeline*>(self);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        {
            std::lock_guard<std::mutex> lock(p->frameLock_);
            // After the swap, sample holds the previous frame, which is null the first time. It is
            // released below, outside the lock.
            std::swap(p->newest_, sample);
            ++p->serial_;
        }
        if (sample) gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstElement* playbin_;
    GstBus* bus_;
    std::mutex frameLock_;
    GstSample* newest_ = nullptr;
    uint64_t serial_ = 0;
};

std::unique_ptr<Pipeline> openReal(const std::string& hostPath, const OpenOptions& options) {
    if (!initialised()) return nullptr;
    const std::string path = resolvePath(hostPath);
    if (!fileExists(path) || isDirectory(path)) {
        logLine("platform::media::openPipeline", "%s does not exist", hostPath.c_str());
        return nullptr;
    }
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    // Either may be null here. g_free accepts null, but gst_object_unref does not, hence the
    // separate test.
    if (!uri || !playbin) {
        logLine("platform::media::openPipeline", "no playbin for %s", hostPath.c_str());
        g_free(uri);
        if (playbin) gst_object_unref(playbin);
        return nullptr;
    }
    const bool video = options.kind == Kind::Video;
    // Setting the flags replaces playbin's defaults. Without the video flag, pictures in a sound
    // file are not shown and need no video sink.
    guint flags = kFlagAudio | kFlagSoftVolume | (video ? kFlagVideo : 0);
    g_object_set(playbin, "uri", uri, "flags", flags, "audio-sink", makeAudioSink(options.clockSync), nullptr);
    g_free(uri);
    if (video) {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBA");
        // With the clock on, a late reader costs frames: one is queued and an older one is dropped
        // for a newer. With it off nothing is dropped, and a full queue makes the decoder wait.
        g_object_set(sink, "caps", caps, "sync", options.clockSync ? TRUE : FALSE, "max-buffers", 1u, "drop",
                     options.clockSync ? TRUE : FALSE, nullptr);
        gst_caps_unref(caps);
        g_object_set(playbin, "video-sink", sink, nullptr);
    }
    // From here the pipeline owns playbin, so a failed prepare needs no cleanup of its own: the
    // destructor does it.
    auto pipeline = std::make_unique<GstPipeline>(playbin, video);
    if (!pipeline->prepare(hostPath)) return nullptr;
    return pipeline;
}

}  // namespace

// Turns hundredths of a decibel into a linear factor: 0 gives 1.0, -600 about 0.5 and -2000 gives
// 0.1. Positive values are held at 1.0, so nothing is amplified.
double volumeToGain(int32_t hundredthsDb) {
    if (hundredthsDb >= 0) return 1.0;
    return std::pow(10.0, hundredthsDb / 2000.0);
}

std::unique_ptr<Pipeline> openPipeline(const std::string& hostPath, const OpenOptions& options) {
    if (Backend* backend = g_backend.load()) return backend->open(hostPath, options);
    return openReal(hostPath, options);
}

bool isAvailable() {
    // Asked before the static below, so a test backend's answer is never the one that is
    // remembered.
    if (Backend* backend = g_backend.load()) return backend->available();
    static const bool hasPlaybin = [] {
        if (!initialised()) return false;
        GstElementFactory* factory = gst_element_factory_find("playbin");
        if (factory) gst_object_unref(factory);
        return factory != nullptr;
    }();
    return hasPlaybin;
}

void setBackendForTesting(Backend* backend) { g_backend.store(backend); }

// tapSample holds the same lock while it calls the tap. When this returns, the previous tap is
// therefore no longer running and its context is out of use. A null tap ends the delivery.
void setAudioTapForTesting(AudioTap tap, void* context) {
    std::lock_guard<std::mutex> lock(g_tapLock);
    g_tap = tap;
    g_tapContext = context;
}

}  // namespace platform::media
