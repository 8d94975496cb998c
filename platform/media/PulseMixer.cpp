/*
 * Turns PulseAudio's asynchronous API into blocking calls. A public method takes the threaded
 * mainloop's lock, lets Ready find or make the connection, sends a request and sleeps in Wait
 * until the reply callback on the mainloop's thread has filled an Answer and signalled. The lock
 * guards the connection, the monitor streams, the remembered wave volume and the change handler,
 * which both threads use. Events the server sends unasked, new streams, device changes and
 * microphone data, are handled wholly on the mainloop's thread, where nothing may wait.
 */
#include "platform/media/PulseMixer.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "platform/base/DebugMsg.h"

namespace kal {
namespace {

using std::chrono::steady_clock;

constexpr std::uint16_t kFullScale = 65535;
// After a failed connection the server is not asked again for this long: the engine reads
// the volumes for every 100 ms of sound.
constexpr auto kRetryAfter = std::chrono::seconds(3);
// The monitor's sound: the server converts from the microphone and to the speakers.
constexpr pa_sample_spec kMonitorSpec{PA_SAMPLE_S16LE, 48000, 1};
// Short buffers: the microphone is heard while singing along.
constexpr pa_usec_t kMonitorRecordChunk = 20000;
constexpr pa_usec_t kMonitorPlayLatency = 40000;

// The loudest channel speaks for all: 30000 and 50000 read as 50000. The limit is applied before
// the cast, because 70000 cut to 16 bits would wrap round to 4464 instead of reading as 65535.
std::uint16_t LineValue(const pa_cvolume& volume) {
    return static_cast<std::uint16_t>(std::min<pa_volume_t>(pa_cvolume_max(&volume), kFullScale));
}

// Every channel gets the same value, so a left-right balance set elsewhere is lost on a set. At
// least one channel is used, since a pa_cvolume with none is not valid.
pa_cvolume Uniform(std::uint8_t channels, std::uint16_t value) {
    pa_cvolume volume;
    pa_cvolume_set(&volume, std::max<std::uint8_t>(channels, 1), value);
    return volume;
}

// A stream of this process: the server copies each client's process id into its streams.
bool OwnStream(const pa_proplist* properties) {
    // The lookup gives null for a stream without the property, and a string_view must not be built
    // from null. The id is stored as decimal text, hence the comparison as strings.
    const char* pid = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    return pid != nullptr && std::string_view(pid) == std::to_string(::getpid());
}

}  // namespace

// Apart from loop, which stays as the constructor left it, the fields are read and written only
// with the mainloop's lock held. Callbacks already hold it, as the mainloop's thread runs them
// under the lock.
struct PulseMixer::Impl {
    // What one blocking request collects; the callbacks fill it on the server's thread.
    template <class T>
    struct Answer {
        // A callback gets a single pointer, the Answer, so this is its way back to the mainloop it
        // has to signal.
        Impl* self;
        T value{};
        // Stays false when the reply carries no data or the request is cancelled, so value counts
        // only when this is true.
        bool ok = false;
    };
    struct StreamVolume {
        std::uint32_t index;
        pa_cvolume volume;
    };

    // Holds the mainloop's lock for a scope. It must not be created on the mainloop's own thread,
    // which PulseAudio forbids to take this lock: callbacks therefore use Impl directly and not
    // the public methods.
    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Locked() { pa_threaded_mainloop_unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Null when the mainloop could not be made or started. The public methods test this before
    // they lock.
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Starts at the clock's epoch, so the first connection attempt is not held back.
    steady_clock::time_point retryAt{};
    // Line 2 as last set, for the streams that start later; nothing until it is set.
    std::optional<std::uint16_t> waveVolume;
    // Both set or both null once StartMonitor or StopMonitor has returned.
    pa_stream* monitorIn = nullptr;
    pa_stream* monitorOut = nullptr;
    // Chosen devices: who hears of volume and port changes (called with the loop locked).
    TDeviceMixer::OnDeviceChange onDeviceChange;

    Impl() {
        loop = pa_threaded_mainloop_new();
        if (loop && pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Impl() {
        if (!loop) return;
        {
            // The lock has to be released before the stop below: stopping joins the mainloop's
            // thread, which needs the lock to finish, so holding it here would deadlock.
            const Locked lock(loop);
            DropContext();
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Wakes whoever sleeps in pa_threaded_mainloop_wait, whatever they wait for. That is why the
    // waits here sit in loops that test their own condition again.
    void Signal() { pa_threaded_mainloop_signal(loop, 0); }

    // --- the connection (all below with the loop locked) ---

    bool Ready() {
        if (!loop) return false;
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
        // A context that has failed or ended cannot be connected again, so it is released and a
        // new one made.
        if (context) DropContext();
        // Only a failed attempt sets the pause; after a lost connection the next call tries at
        // once. If an attempt fails at second 10, calls up to second 13 return false without
        // asking the server.
        if (steady_clock::now() < retryAt) return false;
        if (Connect()) return true;
        DropContext();
        retryAt = steady_clock::now() + kRetryAfter;
        return false;
    }

    // On failure the context is left as it is, perhaps half connected; Ready cleans it up with
    // DropContext.
    bool Connect() {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "mixer");
        if (!context) return false;
        // This signal wakes the wait below. It also wakes a request in Wait when the connection
        // breaks and no reply will come.
        pa_context_set_state_callback(
            context, [](pa_context*, void* self) { static_cast<Impl*>(self)->Signal(); }, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        // The state is tested before each wait, since a wake-up may have been meant for something
        // else. Intermediate states such as authorizing count as good and just lead to another
        // wait.
        while (true) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                DebugMsg(std::string("mixer: no sound server: ") +
                         pa_strerror(pa_context_errno(context)));
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
        // Streams of the program that start after line 2 was set get its volume too.
        pa_context_set_subscribe_callback(context, &Impl::StreamEvent, this);
        // Sinks and sources too: the setup wizard follows volume changes made elsewhere.
        Forget(pa_context_subscribe(context,
                                    static_cast<pa_subscription_mask_t>(
                                        PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
                                    nullptr, nullptr));
        return true;
    }

    // The monitor goes first because its streams belong to this context. The callbacks are removed
    // before the disconnect, which changes the state and would otherwise call them. The wave
    // volume and the change handler are kept, so they apply again after a reconnection.
    void DropContext() {
        StopMonitor();
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Gives up the reference without waiting; the request itself still runs. Null, for a request
    // that could not be made, is accepted. This is the form to use on the mainloop's thread, where
    // Wait would block the very thread that brings the reply.
    static void Forget(pa_operation* op) {
        if (op) pa_operation_unref(op);
    }

    // Waits for a request's end (its callbacks signal); false when it could not be made.
    bool Wait(pa_operation* op) {
        // Answers live on the caller's stack, so this must not return while the request runs: a
        // late callback would write into a dead frame.
        if (!op) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
        // True says only that the request ended, which includes being cancelled by a lost
        // connection. Whether it worked is in the Answer's ok.
        return true;
    }

    // The common reply for the requests that change something; a zero from the server means it
    // refused.
    static void Succeeded(pa_context*, int success, void* data) {
        auto* answer = static_cast<Answer<bool>*>(data);
        answer->ok = success != 0;
        answer->self->Signal();
    }

    // --- requests ---

    // The default sink's (false) or source's (true) name; empty when there is none.
    std::string DefaultName(bool source) {
        Answer<std::pair<std::string, std::string>> answer{this};
        Wait(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<Answer<std::pair<std::string, std::string>>*>(data);
                if (info) {
                    // Copied into strings because the server info is valid only during the
                    // callback.
                    a->value = {info->default_sink_name ? info->default_sink_name : "",
                                info->default_source_name ? info->default_source_name : ""};
                    a->ok = true;
                }
                a->self->Signal();
            },
            &answer));
        return source ? answer.value.second : answer.value.first;
    }

    std::optional<pa_cvolume> SinkVolume(const std::string& name) {
        Answer<pa_cvolume> answer{this};
        // For a sink that exists the callback runs twice, with its data and then with a null info
        // that ends the list. The second run must leave the value alone; for an unknown name only
        // a null info comes.
        Wait(pa_context_get_sink_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_sink_info* info, int, void* data) {
                auto* a = static_cast<Answer<pa_cvolume>*>(data);
                if (info) {
                    a->value = info->volume;
                    a->ok = true;
                }
                a->self->Signal();
            },
            &answer));
        return answer.ok ? std::optional(answer.value) : std::nullopt;
    }

    struct SourceInfo {
        pa_cvolume volume;
        std::vector<std::string> ports;
    };

    std::optional<SourceInfo> Source(const std::string& name) {
        Answer<SourceInfo> answer{this};
        Wait(pa_context_get_source_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_source_info* info, int, void* data) {
                auto* a = static_cast<Answer<SourceInfo>*>(data);
                if (info) {
                    a->value.volume = info->volume;
                    // A port with nothing plugged in records nothing: it is not offered.
                    for (std::uint32_t i = 0; i < info->n_ports; ++i)
                        if (info->ports[i]->available != PA_PORT_AVAILABLE_NO)
                            a->value.ports.emplace_back(info->ports[i]->name);
                    a->ok = true;
                }
                a->self->Signal();
            },
            &answer));
        return answer.ok ? std::optional(std::move(answer.value)) : std::nullopt;
    }

    // The callback runs for each playback stream and once more at the end, so Wait is woken
    // several times and goes back to sleep until the whole list is in. The monitor's playback
    // stream belongs to this process too and is listed while it runs. A failed request gives an
    // empty list.
    std::vector<StreamVolume> OwnPlayback() {
        Answer<std::vector<StreamVolume>> answer{this};
        Wait(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int, void* data) {
                auto* a = static_cast<Answer<std::vector<StreamVolume>>*>(data);
                if (info && OwnStream(info->proplist))
                    a->value.push_back({info->index, info->volume});
                a->self->Signal();
            },
            &answer));
        return answer.value;
    }

    // The current volume is read first for its channel count, which the new one has to match:
    // 20000 on a stereo sink becomes 20000, 20000. A sink that cannot be read is not set.
    bool SetSinkVolume(const std::string& name, std::uint16_t value) {
        const std::optional<pa_cvolume> now = SinkVolume(name);
        if (!now) return false;
        const pa_cvolume volume = Uniform(now->channels, value);
        Answer<bool> answer{this};
        return Wait(pa_context_set_sink_volume_by_name(context, name.c_str(), &volume,
                                                       &Impl::Succeeded, &answer)) &&
               answer.ok;
    }

    bool SetSourceVolume(const std::string& name, std::uint16_t value) {
        const std::optional<SourceInfo> now = Source(name);
        if (!now) return false;
        const pa_cvolume volume = Uniform(now->volume.channels, value);
        Answer<bool> answer{this};
        return Wait(pa_context_set_source_volume_by_name(context, name.c_str(), &volume,
                                                         &Impl::Succeeded, &answer)) &&
               answer.ok;
    }

    void SetWaveVolume(std::uint16_t value) {
        // Stored before the first request, because Wait releases the lock while it sleeps: a
        // stream that starts meanwhile then gets the new value from StreamEvent.
        waveVolume = value;
        for (const StreamVolume& stream : OwnPlayback()) {
            const pa_cvolume volume = Uniform(stream.volume.channels, value);
            Answer<bool> answer{this};
            // The result is not looked at: a stream may have ended since it was listed, and the
            // others still need their volume.
            Wait(pa_context_set_sink_input_volume(context, stream.index, &volume, &Impl::Succeeded,
                                                  &answer));
        }
    }

    // The first stream listed stands for all of them. Without a stream the value last set is
    // given, or 65535 if there was none.
    std::uint16_t WaveVolume() {
        const std::vector<StreamVolume> streams = OwnPlayback();
        if (!streams.empty()) return LineValue(streams.front().volume);
        return waveVolume.value_or(kFullScale);
    }

    // A playback stream appeared: one of ours gets line 2's volume. On the server's thread,
    // so nothing here waits.
    static void StreamEvent(pa_context* context, pa_subscription_event_type_t type,
                            std::uint32_t index, void* data) {
        auto* self = static_cast<Impl*>(data);
        // Sink and source events end here. What remains of the subscription is playback streams,
        // so index below is a stream's.
        if (self->DeviceEvent(type)) return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
        if (!self->waveVolume) return;
        // The event carries only an index, so the stream's owner and channel count have to be
        // asked for before its volume can be set.
        Forget(pa_context_get_sink_input_info(
            context, index,
            [](pa_context* c, const pa_sink_input_info* info, int, void* d) {
                auto* impl = static_cast<Impl*>(d);
                if (!info || !OwnStream(info->proplist) || !impl->waveVolume) return;
                const pa_cvolume volume = Uniform(info->volume.channels, *impl->waveVolume);
                // Setting the volume raises a change event, not a new-stream one, so this does not
                // trigger itself.
                Forget(pa_context_set_sink_input_volume(c, info->index, &volume, nullptr, nullptr));
            },
            self));
    }

    // --- chosen devices ---

    // A sink's or source's change goes to whoever listens; true when the event was one.
    bool DeviceEvent(pa_subscription_event_type_t type) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
            return false;
        // Creation and removal are swallowed without a notice. The type is a masked field and not
        // a set of flags, so it is compared whole. The handler runs on the mainloop's thread with
        // the lock held and must not call PulseMixer's public methods.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE &&
            onDeviceChange)
            onDeviceChange(facility == PA_SUBSCRIPTION_EVENT_SINK ? TMixerDeviceKind::Sink
                                                                  : TMixerDeviceKind::Source);
        return true;
    }

    // Unlike Source, this keeps the ports with nothing plugged in and marks the active one. The
    // list is empty both for a source without ports and for a failed request.
    std::vector<TSourcePort> SourcePortList(const std::string& name) {
        Answer<std::vector<TSourcePort>> answer{this};
        Wait(pa_context_get_source_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_source_info* info, int, void* data) {
                auto* a = static_cast<Answer<std::vector<TSourcePort>>*>(data);
                if (info) {
                    for (std::uint32_t i = 0; i < info->n_ports; ++i) {
                        const pa_source_port_info* port = info->ports[i];
                        // The server info's active port points at one of the entries in its port
                        // list, so comparing addresses is enough.
                        a->value.push_back({port->name, port->description ? port->description : "",
                                            info->active_port == port});
                    }
                    a->ok = true;
                }
                a->self->Signal();
            },
            &answer));
        return answer.value;
    }

    // --- the microphone monitor ---

    void StartMonitor() {
        if (monitorIn) return;
        monitorOut = pa_stream_new(context, "microphone monitor", &kMonitorSpec, nullptr);
        monitorIn = pa_stream_new(context, "microphone monitor", &kMonitorSpec, nullptr);
        // Either stream may be missing; StopMonitor skips a null one and releases the other.
        if (!monitorIn || !monitorOut) return StopMonitor();
        const auto signal = [](pa_stream*, void* self) { static_cast<Impl*>(self)->Signal(); };
        pa_stream_set_state_callback(monitorOut, signal, this);
        pa_stream_set_state_callback(monitorIn, signal, this);
        pa_stream_set_read_callback(monitorIn, &Impl::MonitorRead, this);
        // One channel of 16-bit samples at 48000 Hz is 96000 bytes a second, so 20 ms of recording
        // is 1920 bytes and 40 ms of playback 3840.
        const auto bytes = [](pa_usec_t us) {
            return static_cast<std::uint32_t>(pa_usec_to_bytes(us, &kMonitorSpec));
        };
        // The largest 32-bit value leaves a buffer setting to the server. Only the target length
        // matters for playback and only the fragment size for recording; the rest stays at this.
        constexpr std::uint32_t kDefault = static_cast<std::uint32_t>(-1);
        const pa_buffer_attr play{kDefault, bytes(kMonitorPlayLatency), kDefault, kDefault,
                                  kDefault};
        const pa_buffer_attr record{kDefault, kDefault, kDefault, kDefault,
                                    bytes(kMonitorRecordChunk)};
        // The null device names choose the default sink and source. The latency flag asks the
        // server to fit the device's own buffering to the lengths requested, not just the
        // stream's.
        if (pa_stream_connect_playback(monitorOut, nullptr, &play, PA_STREAM_ADJUST_LATENCY,
                                       nullptr, nullptr) < 0 ||
            pa_stream_connect_record(monitorIn, nullptr, &record, PA_STREAM_ADJUST_LATENCY) < 0)
            return StopMonitor();
        // Both streams connect in the background and either may be ready first. Failure of one is
        // tested before readiness and takes down both.
        while (true) {
            const pa_stream_state_t in = pa_stream_get_state(monitorIn);
            const pa_stream_state_t out = pa_stream_get_state(monitorOut);
            if (!PA_STREAM_IS_GOOD(in) || !PA_STREAM_IS_GOOD(out)) {
                DebugMsg(std::string("mixer: no microphone monitor: ") +
                         pa_strerror(pa_context_errno(context)));
                return StopMonitor();
            }
            if (in == PA_STREAM_READY && out == PA_STREAM_READY) return;
            pa_threaded_mainloop_wait(loop);
        }
    }

    // Works at any stage of StartMonitor and when nothing runs. The callbacks are removed before
    // the disconnect, so none arrives for a stream being given up.
    void StopMonitor() {
        for (pa_stream** stream : {&monitorIn, &monitorOut}) {
            if (!*stream) continue;
            pa_stream_set_state_callback(*stream, nullptr, nullptr);
            pa_stream_set_read_callback(*stream, nullptr, nullptr);
            // A stream that never began to connect, or has failed or ended, has nothing to
            // disconnect and only loses its reference.
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(*stream))) pa_stream_disconnect(*stream);
            pa_stream_unref(*stream);
            *stream = nullptr;
        }
    }

    bool MonitorRunning() const {
        return monitorIn && monitorOut && pa_stream_get_state(monitorIn) == PA_STREAM_READY &&
               pa_stream_get_state(monitorOut) == PA_STREAM_READY;
    }

    // What the microphone gave goes straight to the speakers; on the server's thread.
    static void MonitorRead(pa_stream* in, std::size_t, void* data) {
        auto* self = static_cast<Impl*>(data);
        // Takes all that is waiting, one fragment at a time: peek shows a fragment and drop
        // removes it.
        while (pa_stream_readable_size(in) > 0) {
            const void* pcm = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means the buffer is empty, and then there is nothing to drop.
            if (pa_stream_peek(in, &pcm, &bytes) < 0 || bytes == 0) return;
            // No data with a size is a hole in the recording: nothing to play for it.
            if (pcm && self->monitorOut && pa_stream_get_state(self->monitorOut) == PA_STREAM_READY)
                pa_stream_write(self->monitorOut, pcm, bytes, nullptr, 0, PA_SEEK_RELATIVE);
            // Needed for holes as well, or the next peek would show the same fragment again. The
            // write has already copied the data, and sound that came before the speakers were
            // ready is discarded, not queued, so it adds no delay.
            pa_stream_drop(in);
        }
    }
};

PulseMixer::PulseMixer() : impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
PulseMixer::~PulseMixer() = default;

bool PulseMixer::SetVolume(int line, std::uint16_t value) {
    if (line < 0 || line > static_cast<int>(TMixerLine::WaveOut)) return false;
    if (!impl_->loop) return false;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return false;
    switch (static_cast<TMixerLine>(line)) {
        case TMixerLine::Speakers:
            // The default device is looked up on each call, so the line follows a change of
            // default.
            return impl_->SetSinkVolume(impl_->DefaultName(false), value);
        case TMixerLine::Microphone:
            return impl_->SetSourceVolume(impl_->DefaultName(true), value);
        default:
            // Reports success even with no stream playing, since the value is kept for later ones.
            impl_->SetWaveVolume(value);
            return true;
    }
}

std::optional<std::uint16_t> PulseMixer::GetVolume(int line) {
    if (line < 0 || line > static_cast<int>(TMixerLine::WaveOut)) return std::nullopt;
    if (!impl_->loop) return std::nullopt;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return std::nullopt;
    switch (static_cast<TMixerLine>(line)) {
        case TMixerLine::Speakers: {
            const std::optional<pa_cvolume> v = impl_->SinkVolume(impl_->DefaultName(false));
            return v ? std::optional(LineValue(*v)) : std::nullopt;
        }
        case TMixerLine::Microphone: {
            const auto source = impl_->Source(impl_->DefaultName(true));
            return source ? std::optional(LineValue(source->volume)) : std::nullopt;
        }
        default:
            return impl_->WaveVolume();
    }
}

std::vector<std::string> PulseMixer::SourcePorts() {
    if (!impl_->loop) return {};
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return {};
    auto source = impl_->Source(impl_->DefaultName(true));
    return source ? std::move(source->ports) : std::vector<std::string>{};
}

bool PulseMixer::SetActiveSourcePort(const std::string& port) {
    if (!impl_->loop) return false;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return false;
    const std::string source = impl_->DefaultName(true);
    if (source.empty()) return false;
    Impl::Answer<bool> answer{impl_.get()};
    return impl_->Wait(pa_context_set_source_port_by_name(
               impl_->context, source.c_str(), port.c_str(), &Impl::Succeeded, &answer)) &&
           answer.ok;
}

// Switching off needs no server and does not try to connect. Switching on without a server does
// nothing and reports nothing; MicMonitorRunning tells whether it took effect.
void PulseMixer::SetMicMonitor(bool on) {
    if (!impl_->loop) return;
    const Impl::Locked lock(impl_->loop);
    if (!on) return impl_->StopMonitor();
    if (impl_->Ready()) impl_->StartMonitor();
}

// Can be false for up to three seconds after the server is back, while the pause from a failed
// attempt lasts.
bool PulseMixer::Connected() {
    if (!impl_->loop) return false;
    const Impl::Locked lock(impl_->loop);
    return impl_->Ready();
}

// Unlike Connected, this looks only at the present state and never connects.
bool PulseMixer::MicMonitorRunning() {
    if (!impl_->loop) return false;
    const Impl::Locked lock(impl_->loop);
    return impl_->MonitorRunning();
}

// --- Chosen devices ---

std::optional<std::uint16_t> PulseMixer::GetDeviceVolume(TMixerDeviceKind kind,
                                                         const std::string& device) {
    if (!impl_->loop || device.empty()) return std::nullopt;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return std::nullopt;
    if (kind == TMixerDeviceKind::Sink) {
        const std::optional<pa_cvolume> v = impl_->SinkVolume(device);
        return v ? std::optional(LineValue(*v)) : std::nullopt;
    }
    const auto source = impl_->Source(device);
    return source ? std::optional(LineValue(source->volume)) : std::nullopt;
}

bool PulseMixer::SetDeviceVolume(TMixerDeviceKind kind, const std::string& device,
                                 std::uint16_t value) {
    if (!impl_->loop || device.empty()) return false;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return false;
    return kind == TMixerDeviceKind::Sink ? impl_->SetSinkVolume(device, value)
                                          : impl_->SetSourceVolume(device, value);
}

std::vector<TSourcePort> PulseMixer::PortsOfSource(const std::string& source) {
    if (!impl_->loop || source.empty()) return {};
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return {};
    return impl_->SourcePortList(source);
}

// The port is looked up among all of the source's ports, also those with nothing plugged in, and
// an unknown name fails. With port A active and B idle, switching A off gives false, switching B
// off gives true, and only switching B on sends a change to the server.
bool PulseMixer::SetSourcePortEnabled(const std::string& source, const std::string& port, bool on) {
    if (!impl_->loop || source.empty()) return false;
    const Impl::Locked lock(impl_->loop);
    if (!impl_->Ready()) return false;
    const std::vector<TSourcePort> ports = impl_->SourcePortList(source);
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const TSourcePort& p) { return p.Name == port; });
    if (it == ports.end()) return false;
    if (!on) return !it->Active;  // the server keeps one port on: the active one stays
    if (it->Active) return true;
    Impl::Answer<bool> answer{impl_.get()};
    return impl_->Wait(pa_context_set_source_port_by_name(
               impl_->context, source.c_str(), port.c_str(), &Impl::Succeeded, &answer)) &&
           answer.ok;
}

void PulseMixer::SetOnDeviceChange(OnDeviceChange onChange) {
    if (!impl_->loop) return;
    const Impl::Locked lock(impl_->loop);
    // Set under the lock because DeviceEvent reads it on the mainloop's thread. It is kept even if
    // the connection below fails and serves whichever later call connects; an empty handler ends
    // the notices.
    impl_->onDeviceChange = std::move(onChange);
    // Connect now, so that changes are heard from here on and not only after the first call.
    if (impl_->onDeviceChange) impl_->Ready();
}

}  // namespace kal
