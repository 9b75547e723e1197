#include "platform/pulse/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/Log.h"

namespace nelvo {

struct PulseAudioSystem::Shared {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    unsigned connection = 0;  // counts the contexts that got ready: a new one is a new server
    pa_stream* stream = nullptr;
    std::optional<std::string> inputUID;  // the source of the record stream, once chosen
    pa_sample_spec inputSpec{};
    PcmFormat format;
    std::atomic<bool> running = false;
    std::mutex handlerMutex;
    std::function<void(PcmBuffer)> onBuffer;
    std::function<void()> onSourcesChanged;
    std::function<void()> onDefaultChanged;
    std::string lastDefault;
    int cues = 0;
};

namespace {

using Shared = PulseAudioSystem::Shared;

constexpr auto kTimeout = std::chrono::seconds(3);

std::uint32_t transportOf(const pa_source_info* info) {
    if (info->monitor_of_sink != PA_INVALID_INDEX) return fourCharacterCode("virt");
    const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
    const char* api = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_API);
    if (bus && !std::strcmp(bus, "usb")) return fourCharacterCode("usb ");
    if (bus && !std::strcmp(bus, "bluetooth")) return fourCharacterCode("blue");
    if (bus && !std::strcmp(bus, "pci")) return fourCharacterCode("pci ");
    if (api && !std::strcmp(api, "bluez")) return fourCharacterCode("blue");
    return 0;
}

// Waits (with the mainloop locked) until `done` or the time-out; false on time-out.
template <class Done>
bool waitFor(pa_threaded_mainloop* mainloop, Done done) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pa_threaded_mainloop_unlock(mainloop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(mainloop);
    }
    return true;
}

bool finish(pa_threaded_mainloop* mainloop, pa_operation* op) {
    if (!op) return false;
    bool ok =
        waitFor(mainloop, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}

void onRead(pa_stream* stream, std::size_t, void* user) {
    auto* shared = static_cast<Shared*>(user);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (data && shared->running) {
            PcmBuffer buffer{shared->format, {}};
            buffer.samples.resize(bytes / sizeof(float));
            std::memcpy(buffer.samples.data(), data, buffer.samples.size() * sizeof(float));
            for (float& v : buffer.samples) v = std::clamp(v, -1.f, 1.f);  // PipeWire can exceed 1
            std::function<void(PcmBuffer)> handler;
            {
                std::lock_guard lock(shared->handlerMutex);
                handler = shared->onBuffer;
            }
            if (handler) handler(std::move(buffer));
        }
        pa_stream_drop(stream);
    }
}

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* shared = static_cast<Shared*>(user);
    std::string current = info && info->default_source_name ? info->default_source_name : "";
    if (current != shared->lastDefault) {
        shared->lastDefault = current;
        if (shared->onDefaultChanged) shared->onDefaultChanged();
    }
}

void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* user) {
    auto* shared = static_cast<Shared*>(user);
    auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)) {
        if (shared->onSourcesChanged) shared->onSourcesChanged();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        if (auto* op = pa_context_get_server_info(context, onServerInfo, shared))
            pa_operation_unref(op);
    }
}

void dropStreamLocked(Shared& shared) {
    shared.running = false;
    if (shared.stream) {
        pa_stream_set_read_callback(shared.stream, nullptr, nullptr);
        pa_stream_disconnect(shared.stream);
        pa_stream_unref(shared.stream);
        shared.stream = nullptr;
    }
}

// A context that is ready, made anew when the server went away (or was not there).
bool connectLocked(Shared& shared) {
    auto* mainloop = shared.mainloop;
    auto& ctx = shared.context;
    if (ctx) {
        auto state = pa_context_get_state(ctx);
        if (state == PA_CONTEXT_READY) return true;
        if (PA_CONTEXT_IS_GOOD(state)) {
            return waitFor(mainloop,
                           [ctx] {
                               return !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) ||
                                      pa_context_get_state(ctx) == PA_CONTEXT_READY;
                           }) &&
                   pa_context_get_state(ctx) == PA_CONTEXT_READY;
        }
        // The server went away: start over.
        dropStreamLocked(shared);
        pa_context_unref(ctx);
        ctx = nullptr;
    }
    ctx = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Nelvo");
    if (!ctx) return false;
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    bool ready = waitFor(mainloop,
                         [ctx] {
                             auto s = pa_context_get_state(ctx);
                             return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                         }) &&
                 pa_context_get_state(ctx) == PA_CONTEXT_READY;
    if (!ready) return false;
    ++shared.connection;
    pa_context_set_subscribe_callback(ctx, onEvent, &shared);
    if (auto* op =
            pa_context_subscribe(ctx,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    if (auto* op = pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* info, void* user) {
                static_cast<Shared*>(user)->lastDefault =
                    info && info->default_source_name ? info->default_source_name : "";
            },
            &shared)) {
        finish(mainloop, op);
    }
    return true;
}

// Makes the record stream on the chosen source, ready and corked; the failure's reason.
std::optional<std::string> openStreamLocked(Shared& shared) {
    dropStreamLocked(shared);
    if (!shared.inputUID) return "no source was chosen";
    auto& spec = shared.inputSpec;
    auto* stream = pa_stream_new(shared.context, "Dictation", &spec, nullptr);
    if (!stream) return "the microphone could not be opened";
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));  // 20 ms buffers
    pa_stream_set_read_callback(stream, onRead, &shared);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_DONT_MOVE);
    bool ready = pa_stream_connect_record(stream, shared.inputUID->c_str(), &attr, flags) == 0 &&
                 waitFor(shared.mainloop,
                         [stream] {
                             auto s = pa_stream_get_state(stream);
                             return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                         }) &&
                 pa_stream_get_state(stream) == PA_STREAM_READY;
    if (!ready) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        return "the microphone could not be opened";
    }
    shared.stream = stream;
    return std::nullopt;
}

// Puts a sound (16-bit mono at 44.1 kHz) into the server's sample cache under `name`.
bool uploadLocked(Shared& shared, const std::string& name, const std::vector<char>& pcm) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    auto* stream = pa_stream_new(shared.context, name.c_str(), &spec, nullptr);
    bool ok = stream && pa_stream_connect_upload(stream, pcm.size()) == 0 &&
              waitFor(shared.mainloop,
                      [stream] {
                          auto s = pa_stream_get_state(stream);
                          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                      }) &&
              pa_stream_get_state(stream) == PA_STREAM_READY &&
              pa_stream_write(stream, pcm.data(), pcm.size(), nullptr, 0, PA_SEEK_RELATIVE) == 0 &&
              pa_stream_finish_upload(stream) == 0;
    if (stream) pa_stream_unref(stream);
    return ok;
}

void killSinkInput(pa_context* context, std::uint32_t index) {
    if (auto* op = pa_context_kill_sink_input(context, index, nullptr, nullptr))
        pa_operation_unref(op);
}

// Plays a sample of the server's cache. A play restarts the sound: the one still sounding from
// the last play is stopped, so that two never overlap.
class PulsePlayer final : public SoundPlayer {
  public:
    PulsePlayer(std::shared_ptr<Shared> shared, std::string name, std::vector<char> pcm)
        : shared_(std::move(shared)),
          name_(std::move(name)),
          pcm_(std::move(pcm)),
          uploadedTo_(shared_->connection) {}
    ~PulsePlayer() override {
        pa_threaded_mainloop_lock(shared_->mainloop);
        forgetLocked();
        pa_threaded_mainloop_unlock(shared_->mainloop);
    }
    void play() override {
        pa_threaded_mainloop_lock(shared_->mainloop);
        if (connectLocked(*shared_)) {
            if (uploadedTo_ != shared_->connection) {
                // A server started again knows none of the samples the last one had.
                forgetLocked();
                if (uploadLocked(*shared_, name_, pcm_)) {
                    uploadedTo_ = shared_->connection;
                } else {
                    Log::error("sound: the cue could not be uploaded again");
                }
            }
            if (uploadedTo_ == shared_->connection) {
                stopLocked();
                if (auto* op = pa_context_play_sample_with_proplist(shared_->context, name_.c_str(),
                                                                    nullptr, PA_VOLUME_NORM,
                                                                    nullptr, onStarted, this)) {
                    track(op);
                    ++starting_;
                }
            }
        }
        pa_threaded_mainloop_unlock(shared_->mainloop);
    }

  private:
    // The server answers the plays in order, each with its sink input.
    static void onStarted(pa_context* context, std::uint32_t index, void* user) {
        auto* self = static_cast<PulsePlayer*>(user);
        --self->starting_;
        if (index == PA_INVALID_INDEX) return;
        if (self->starting_ > 0) {
            killSinkInput(context, index);  // a later play has begun already
        } else {
            self->playing_ = index;
        }
    }
    // The index of a sink input that ended may be given to another application's stream: only
    // one that still plays this sound is stopped.
    static void onPlaying(pa_context* context, const pa_sink_input_info* info, int eol,
                          void* user) {
        if (eol || !info) return;
        const auto& name = static_cast<PulsePlayer*>(user)->name_;
        const char* media = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_NAME);
        const char* event = pa_proplist_gets(info->proplist, PA_PROP_EVENT_ID);
        if ((media && name == media) || (event && name == event))
            killSinkInput(context, info->index);
    }
    void stopLocked() {
        if (playing_ == PA_INVALID_INDEX) return;
        track(pa_context_get_sink_input_info(shared_->context, playing_, onPlaying, this));
        playing_ = PA_INVALID_INDEX;
    }
    // Keeps the operations whose callbacks would reach this player, so that it can cancel them.
    void track(pa_operation* op) {
        std::erase_if(pending_, [](pa_operation* p) {
            if (pa_operation_get_state(p) == PA_OPERATION_RUNNING) return false;
            pa_operation_unref(p);
            return true;
        });
        if (op) pending_.push_back(op);
    }
    void forgetLocked() {
        for (auto* op : pending_) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        pending_.clear();
        starting_ = 0;
        playing_ = PA_INVALID_INDEX;
    }

    std::shared_ptr<Shared> shared_;
    std::string name_;
    std::vector<char> pcm_;
    unsigned uploadedTo_;  // the connection whose server holds the sample
    std::vector<pa_operation*> pending_;
    int starting_ = 0;                          // plays the server has not answered yet
    std::uint32_t playing_ = PA_INVALID_INDEX;  // the sink input of the last play
};

}  // namespace

PulseAudioSystem::PulseAudioSystem() : shared_(std::make_shared<Shared>()) {
    mainloop_ = pa_threaded_mainloop_new();
    shared_->mainloop = mainloop_;
    pa_threaded_mainloop_set_name(mainloop_, "app.brintor.nelvo.capture");
    pa_threaded_mainloop_start(mainloop_);
    pa_threaded_mainloop_lock(mainloop_);
    connectLocked(*shared_);
    pa_threaded_mainloop_unlock(mainloop_);
}

PulseAudioSystem::~PulseAudioSystem() {
    pa_threaded_mainloop_lock(mainloop_);
    dropStreamLocked(*shared_);
    if (shared_->context) {
        pa_context_disconnect(shared_->context);
        pa_context_unref(shared_->context);
        shared_->context = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseAudioSystem::isConnected() {
    pa_threaded_mainloop_lock(mainloop_);
    bool ok = connectLocked(*shared_);
    pa_threaded_mainloop_unlock(mainloop_);
    return ok;
}

std::vector<AudioSource> PulseAudioSystem::sources() {
    std::vector<AudioSource> out;
    pa_threaded_mainloop_lock(mainloop_);
    if (connectLocked(*shared_)) {
        finish(mainloop_,
               pa_context_get_source_info_list(
                   shared_->context,
                   [](pa_context*, const pa_source_info* info, int eol, void* user) {
                       if (eol || !info || info->sample_spec.channels < 1) return;
                       static_cast<std::vector<AudioSource>*>(user)->push_back(AudioSource{
                           info->index, info->name ? info->name : "",
                           info->description ? info->description : "", transportOf(info),
                           info->sample_spec.channels, double(info->sample_spec.rate),
                           info->monitor_of_sink != PA_INVALID_INDEX});
                   },
                   &out));
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return out;
}

std::optional<std::string> PulseAudioSystem::defaultSourceUID() {
    std::optional<std::string> uid;
    pa_threaded_mainloop_lock(mainloop_);
    if (connectLocked(*shared_)) {
        finish(mainloop_, pa_context_get_server_info(
                              shared_->context,
                              [](pa_context*, const pa_server_info* info, void* user) {
                                  if (info && info->default_source_name) {
                                      *static_cast<std::optional<std::string>*>(user) =
                                          info->default_source_name;
                                  }
                              },
                              &uid));
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return uid;
}

std::optional<std::string> PulseAudioSystem::setInput(const AudioSource& source) {
    pa_threaded_mainloop_lock(mainloop_);
    std::optional<std::string> failure;
    if (!connectLocked(*shared_)) {
        failure = "the sound server is not running";
    } else {
        // The source's own rate and channels; float samples, so that levels and conversion need
        // no further format work.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(source.sampleRate),
                            static_cast<uint8_t>(source.channels)};
        if (!pa_sample_spec_valid(&spec)) spec = {PA_SAMPLE_FLOAT32LE, 48000, 1};
        shared_->format = PcmFormat{double(spec.rate), spec.channels};
        shared_->inputSpec = spec;
        shared_->inputUID = source.uid;
        failure = openStreamLocked(*shared_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return failure;
}

bool PulseAudioSystem::startRunning(std::function<void(PcmBuffer)> onBuffer) {
    {
        std::lock_guard lock(shared_->handlerMutex);
        shared_->onBuffer = std::move(onBuffer);
    }
    pa_threaded_mainloop_lock(mainloop_);
    bool ok = false;
    if (connectLocked(*shared_) && shared_->inputUID &&
        (!shared_->stream || pa_stream_get_state(shared_->stream) != PA_STREAM_READY)) {
        // The server was started again, or the source went and came back: the stream is gone,
        // and the source's name leads to the new one.
        Log::info("audio: the record stream was lost — opening it again");
        if (auto failure = openStreamLocked(*shared_)) Log::error("audio: " + *failure);
    }
    auto* stream = shared_->stream;
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
        // Whatever the corked stream still holds is from before the press.
        finish(mainloop_, pa_stream_flush(stream, nullptr, nullptr));
        shared_->running = true;
        ok = finish(mainloop_, pa_stream_cork(stream, 0, nullptr, nullptr));
        if (!ok) shared_->running = false;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return ok;
}

void PulseAudioSystem::stopRunning() {
    pa_threaded_mainloop_lock(mainloop_);
    shared_->running = false;
    if (shared_->stream && pa_stream_get_state(shared_->stream) == PA_STREAM_READY) {
        finish(mainloop_, pa_stream_cork(shared_->stream, 1, nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

bool PulseAudioSystem::isRunning() {
    return shared_->running;
}

void PulseAudioSystem::setListeners(std::function<void()> onSourcesChanged,
                                    std::function<void()> onDefaultChanged) {
    pa_threaded_mainloop_lock(mainloop_);
    shared_->onSourcesChanged = std::move(onSourcesChanged);
    shared_->onDefaultChanged = std::move(onDefaultChanged);
    connectLocked(*shared_);
    pa_threaded_mainloop_unlock(mainloop_);
}

std::unique_ptr<SoundPlayer> PulseAudioSystem::makePlayer(const std::vector<char>& wav,
                                                          std::string& error) {
    if (wav.size() < 44) {
        error = "not a WAV sound";
        return nullptr;
    }
    std::vector<char> pcm(wav.begin() + 44, wav.end());
    pa_threaded_mainloop_lock(mainloop_);
    std::unique_ptr<SoundPlayer> player;
    if (!connectLocked(*shared_)) {
        error = "the sound server is not running";
    } else {
        std::string name =
            "nelvo-cue-" + std::to_string(getpid()) + "-" + std::to_string(shared_->cues++);
        if (uploadLocked(*shared_, name, pcm)) {
            player = std::make_unique<PulsePlayer>(shared_, name, std::move(pcm));
        } else {
            error = "the sound could not be uploaded to the sound server";
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return player;
}

MicrophoneAccess::State PulseAudioSystem::state() {
    if (!isConnected()) return State::denied;
    return sources().empty() ? State::denied : State::authorized;
}

void PulseAudioSystem::logMicrophoneMode() {
    // The sound server offers no voice processing modes of its own.
    Log::info("mic: mode preferred=standard active=standard");
}

}  // namespace nelvo
