#include "core/audio/AudioCapture.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "support/Log.h"

namespace nelvo {
namespace {

std::string rate(double hz) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", hz);
    return buffer;
}

constexpr std::uint32_t kVirtual = fourCharacterCode("virt");

bool isInput(const AudioSource& s) {
    return s.channels >= 1 && !s.uid.empty() && !s.name.empty() && !s.monitor;
}

}  // namespace

std::string AudioCapture::AudioError::description() const {
    switch (kind) {
        // The sound server's own reason is for the log; the user gets the sentence.
        case Kind::engineWouldNotStart:
        case Kind::platform:
            return "The microphone could not be opened.";
        case Kind::noInputDevice:
            return "No microphone available.";
    }
    return "The microphone could not be opened.";
}

AudioCapture::AudioCapture(AudioSystem& system, ResamplerFactory resamplers)
    : system_(system), resamplers_(std::move(resamplers)) {}

// MARK: Devices

std::vector<AudioSource> AudioCapture::inputs() {
    std::vector<AudioSource> out;
    for (auto& s : system_.sources()) {
        if (isInput(s)) out.push_back(std::move(s));
    }
    return out;
}

std::vector<AudioSource> AudioCapture::selectableInputs() {
    auto all = inputs();
    std::vector<AudioSource> real;
    for (const auto& s : all) {
        if (s.transport != kVirtual) real.push_back(s);
    }
    return real.empty() ? all : real;
}

std::optional<AudioSource> AudioCapture::defaultInput() {
    auto uid = system_.defaultSourceUID();
    if (!uid) return std::nullopt;
    for (auto& s : system_.sources()) {
        if (s.uid == *uid) return s;
    }
    return std::nullopt;
}

std::optional<AudioSource> AudioCapture::device(const std::string& uid) {
    bool named;
    {
        std::lock_guard lock(lock_);
        named = preferredUID_ == uid;
    }
    for (auto& s : system_.sources()) {
        if (s.uid == uid && (isInput(s) || (named && s.monitor && s.channels >= 1))) return s;
    }
    return std::nullopt;
}

std::vector<std::string> AudioCapture::inputNames() const {
    std::vector<std::string> names;
    for (const auto& s : system_.sources()) {
        if (isInput(s)) names.push_back(s.name);
    }
    return names;
}

std::string AudioCapture::currentDeviceDescription() const {
    std::lock_guard lock(lock_);
    if (!deviceInput_) return "no device";
    return deviceInput_->name + " [" + deviceInput_->uid + "]";
}

// MARK: Session

std::optional<AudioSource> AudioCapture::resolveDevice() {
    std::optional<std::string> pinned;
    {
        std::lock_guard lock(lock_);
        pinned = preferredUID_;
    }
    if (pinned) {
        if (auto d = device(*pinned)) return d;
        Log::info("audio: pinned microphone is not connected — using the system default");
    }
    if (auto d = defaultInput(); d && device(d->uid)) return d;
    auto selectable = selectableInputs();
    if (!selectable.empty()) {
        Log::info("audio: the system default is stale — using " + selectable.front().name);
        return selectable.front();
    }
    return std::nullopt;
}

std::optional<AudioCapture::AudioError> AudioCapture::configureSession() {
    auto source = resolveDevice();
    if (!source) return AudioError{AudioError::Kind::noInputDevice, {}};
    {
        std::lock_guard lock(lock_);
        deviceInput_.reset();
    }
    if (auto failure = system_.setInput(*source)) {
        Log::error("audio: " + source->name + " could not be opened — " + *failure);
        return AudioError{AudioError::Kind::platform, *failure};
    }
    std::optional<AudioFormat> target;
    {
        std::lock_guard lock(lock_);
        deviceInput_ = source;
        isConfigured_ = true;
        converter_.reset();
        converterInput_.reset();
        target = targetFormat_;
    }
    Log::info("audio: listening on " + source->name + " — " + rate(source->sampleRate) + "Hz → " +
              rate(target ? target->sampleRate : 0) + "Hz");
    return std::nullopt;
}

std::optional<UserError> AudioCapture::prepare(AudioFormat target, bool voiceIsolation,
                                               std::optional<std::string> preferredInputUID) {
    {
        std::lock_guard lock(lock_);
        targetFormat_ = target;
        preferredUID_ = std::move(preferredInputUID);
        if (isConfigured_) return std::nullopt;
    }
    if (voiceIsolation) {
        Log::info("audio: voice isolation is not available on the capture session — ignoring");
    }
    if (auto failure = configureSession()) return UserError{failure->description()};
    return std::nullopt;
}

std::optional<AudioCapture::AudioError> AudioCapture::ensureLiveDevice() {
    bool silent;
    std::optional<AudioSource> held;
    {
        std::lock_guard lock(lock_);
        silent = std::exchange(deliveredSilence_, false);
        held = deviceInput_;
    }
    if (!held) return configureSession();
    if (!device(held->uid)) {
        Log::error("audio: held microphone was not live at press — rebuilding");
        return configureSession();
    }
    if (silent) {
        Log::error("audio: last stream was digitally silent — rebuilding the session");
        return configureSession();
    }
    return std::nullopt;
}

std::variant<std::shared_ptr<AudioStream>, UserError> AudioCapture::beginStream() {
    const auto begun = std::chrono::steady_clock::now();
    if (auto failure = ensureLiveDevice()) return UserError{failure->description()};
    auto stream = std::make_shared<AudioStream>();
    {
        std::lock_guard lock(lock_);
        if (continuation_) continuation_->finish();
        continuation_ = stream;
        yielded_ = 0;
        peak_ = 0;
        begunAt_ = begun;
    }
    if (!system_.isRunning()) {
        auto start = std::chrono::steady_clock::now();
        bool running = system_.startRunning([this](PcmBuffer b) { handle(std::move(b)); });
        if (!running) {
            {
                std::lock_guard lock(lock_);
                if (continuation_) continuation_->finish();
                continuation_.reset();
            }
            Log::error("audio: the capture session would not start");
            return UserError{AudioError{AudioError::Kind::engineWouldNotStart,
                                        "the capture session would not start"}
                                 .description()};
        }
        char line[64];
        std::snprintf(
            line, sizeof line, "audio: mic opened in %.1fms",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        Log::info(line);
    }
    return stream;
}

std::size_t AudioCapture::endStream() {
    // Stopped first, so that every buffer up to the release has gone through the converter.
    if (system_.isRunning()) system_.stopRunning();
    int count;
    float mean, low, high, peak;
    std::size_t yielded;
    std::shared_ptr<AudioStream> stream;
    std::vector<float> tail;
    {
        std::lock_guard lock(lock_);
        // The converter's filter still holds the last milliseconds: they end this stream, and
        // the next one starts from silence.
        if (converter_) tail = converter_->flush();
        count = dbCount_;
        mean = count >= 1 ? dbSum_ / float(count) : 0;
        low = dbMin_;
        high = dbMax_;
        dbMin_ = 0;
        dbMax_ = -200;
        dbSum_ = 0;
        dbCount_ = 0;
        stream = std::move(continuation_);
        continuation_.reset();
        yielded = yielded_;
        peak = peak_;
        level_ = 0;
    }
    char line[200];
    if (count > 0) {
        std::snprintf(
            line, sizeof line,
            "meter: %d buffers  dBFS min %.1f  mean %.1f  max %.1f  — window is %.0f…%.0f", count,
            double(low), double(mean), double(high), -50.0, -25.0);
        Log::info(line);
    }
    if (stream) {
        if (!tail.empty()) stream->push(std::move(tail));
        stream->finish();
    }
    bool silent = peak < 0.001f && yielded > 0;
    if (silent) {
        std::lock_guard lock(lock_);
        deliveredSilence_ = true;
    }
    std::snprintf(line, sizeof line, "audio: stream closed — %d buffers, peak %.4f%s", int(yielded),
                  double(peak), silent ? " (SILENT — check mic permission/device)" : "");
    Log::info(line);
    return yielded;
}

float AudioCapture::level() const {
    std::lock_guard lock(lock_);
    return level_;
}

// MARK: Buffers

float AudioCapture::rms(const PcmBuffer& buffer) {
    std::size_t frames = buffer.frames();
    if (frames == 0) return 0;
    float sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        float v = buffer.samples[i * std::size_t(buffer.format.channels)];
        sum += v * v;
    }
    return std::sqrt(sum / float(frames));
}

float AudioCapture::meter(float rms, float previous, double dt) {
    float target = (20 * std::log10(std::max(rms, 1e-7f)) + 50) / 25;
    target = std::clamp(target, 0.f, 1.f);
    double timeConstant = previous < target ? 0.05 : 0.25;
    dt = std::max(dt, 0.0001);
    return previous + (target - previous) * float(1 - std::exp(-dt / timeConstant));
}

PcmBuffer AudioCapture::monoChannel0(const PcmBuffer& buffer) {
    if (buffer.format.channels < 2) return buffer;
    PcmBuffer mono{{buffer.format.sampleRate, 1}, {}};
    std::size_t frames = buffer.frames();
    mono.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
        mono.samples[i] = buffer.samples[i * std::size_t(buffer.format.channels)];
    return mono;
}

void AudioCapture::handle(PcmBuffer buffer) {
    if (buffer.frames() == 0) return;
    float value = rms(buffer);
    std::shared_ptr<AudioStream> stream;
    std::optional<AudioFormat> target;
    {
        std::lock_guard lock(lock_);
        double sampleRate = buffer.format.sampleRate <= 1 ? 1 : buffer.format.sampleRate;
        level_ = meter(value, level_, double(buffer.frames()) / sampleRate);
        if (continuation_) {
            peak_ = std::max(peak_, value);
            float db = 20 * std::log10(std::max(value, 1e-7f));
            dbMin_ = std::min(dbMin_, db);
            dbMax_ = std::max(dbMax_, db);
            dbSum_ += db;
            ++dbCount_;
        }
        stream = continuation_;
        target = targetFormat_;
    }
    if (!stream || !target) return;
    auto mono = monoChannel0(buffer);
    Resampler* converter;
    {
        std::lock_guard lock(lock_);
        if (!converter_ || converterInput_ != mono.format) {
            converter_ = resamplers_(mono.format.sampleRate, target->sampleRate);
            converterInput_ = mono.format;
            Log::info("audio: converter " + std::to_string(buffer.format.channels) + "ch → mono " +
                      rate(mono.format.sampleRate) + "Hz → " + rate(target->sampleRate) + "Hz");
        }
        converter = converter_.get();
    }
    if (!converter) return;
    auto converted = converter->process(mono.samples);
    if (converted.empty()) return;
    stream->push(std::move(converted));
    std::lock_guard lock(lock_);
    if (++yielded_ == 1 && continuation_ == stream) {
        // For the latency benchmark: from the press's opening of the stream to the first audio.
        Log::debug("timing: first buffer " +
                   std::to_string(
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - begunAt_)
                           .count()) +
                   "s");
    }
}

// MARK: Selection

void AudioCapture::selectInput(std::optional<std::string> uid) {
    {
        std::lock_guard lock(lock_);
        if (preferredUID_ == uid) return;
        preferredUID_ = uid;
    }
    if (auto failure = configureSession()) {
        Log::error("audio: could not switch microphone — " + failure->description());
    }
}

void AudioCapture::selectInputForcingReconfigure(std::optional<std::string> uid) {
    {
        std::lock_guard lock(lock_);
        preferredUID_ = std::move(uid);
    }
    if (auto failure = configureSession()) {
        Log::error("audio: could not return to the pinned microphone — " + failure->description());
    }
}

void AudioCapture::reconcileDevice() {
    std::optional<AudioSource> held;
    {
        std::lock_guard lock(lock_);
        if (continuation_) return;
        held = deviceInput_;
    }
    if (held && !device(held->uid)) {
        Log::info("audio: the microphone we were holding is gone — reconfiguring");
        if (auto failure = configureSession()) {
            Log::error("audio: no microphone to fall back to — " + failure->description());
        }
    }
}

void AudioCapture::followSystemDefault() {
    {
        std::lock_guard lock(lock_);
        if (preferredUID_ || continuation_) return;
    }
    if (auto failure = configureSession()) {
        Log::error("audio: could not follow the system default — " + failure->description());
    }
}

}  // namespace nelvo
