#include "platform/evdev/UinputKeySynthesizer.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support/Log.h"

namespace nelvo {

namespace {

constexpr const char* kUinput = "/dev/uinput";
// Each reader of an input device has a queue of 64 events in the kernel, and what does not fit is
// lost. A compositor busy with a frame reads nothing for a while: the typing rests after every few
// strokes, so that a frame's time never sees more than the queue holds (about 3 ms a character).
constexpr std::size_t kStrokesPerBurst = 3;
constexpr auto kRest = std::chrono::milliseconds(8);

std::vector<char32_t> codePoints(const std::u16string& units) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        points.push_back(c);
    }
    return points;
}

std::string describeError(int error) {
    std::string text = std::string(kUinput) + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) text += " — not in the input group";
    if (error == ENOENT) text += " — the uinput module is not loaded";
    return text;
}

}  // namespace

bool UinputKeySynthesizer::writable(std::string& whyNot) {
    if (::access(kUinput, W_OK) == 0) return true;
    whyNot = describeError(errno);
    return false;
}

std::unique_ptr<UinputKeySynthesizer> UinputKeySynthesizer::create(
    std::shared_ptr<HeldKeys> held, const XkbNames& layout, std::string& whyNot,
    ActiveLayoutKeys::Active active) {
    auto keys = LayoutKeys::load(layout);
    if (!keys) {
        Log::error("uinput: xkbcommon knows no layout \"" + layout.layout + "\" variant \"" +
                   layout.variant + "\"; typing with \"us\"");
        keys = LayoutKeys::load(XkbNames{});
        if (!keys) {
            whyNot = "xkbcommon cannot build the \"us\" layout";
            return nullptr;
        }
    }
    const int fd = ::open(kUinput, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        whyNot = describeError(errno);
        return nullptr;
    }
    bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int k = KEY_ESC; ok && k <= KEY_MICMUTE; ++k) ok = ::ioctl(fd, UI_SET_KEYBIT, k) == 0;
    ok = ok && ::ioctl(fd, UI_SET_PHYS, kVirtualKeyboardPhys) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, kVirtualKeyboardName, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        whyNot = std::string(kUinput) + ": cannot create a keyboard: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    const auto silent = keys->silentKey();
    std::unique_ptr<UinputKeySynthesizer> synthesizer(
        new UinputKeySynthesizer(fd, std::move(held), {std::move(*keys), std::move(active)}));
    synthesizer->silent_ = silent;
    char name[64] = {};
    if (::ioctl(fd, UI_GET_SYSNAME(sizeof name), name) >= 0) synthesizer->sysname_ = name;
    Log::info("uinput: \"" + std::string(kVirtualKeyboardName) + "\" (" + synthesizer->sysname_ +
              ") types with the layout \"" + layout.layout +
              (layout.variant.empty() ? "" : "+" + layout.variant) + "\"");
    return synthesizer;
}

UinputKeySynthesizer::UinputKeySynthesizer(int fd, std::shared_ptr<HeldKeys> held,
                                           ActiveLayoutKeys keys)
    : fd_(fd), held_(std::move(held)), keys_(std::move(keys)) {
    shared_->fd = fd;
}

UinputKeySynthesizer::~UinputKeySynthesizer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->fd = -1;
    }
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
}

std::function<void()> UinputKeySynthesizer::companion() {
    if (!silent_) return {};
    return [weak = std::weak_ptr<Shared>(shared_), key = *silent_] {
        auto shared = weak.lock();
        if (!shared) return;
        input_event events[4]{};
        for (int i = 0; i < 4; ++i) {
            events[i].type = i % 2 ? EV_SYN : EV_KEY;
            events[i].code = i % 2 ? SYN_REPORT : key;
            events[i].value = i == 0 ? 1 : 0;
        }
        std::lock_guard lock(shared->mutex);
        if (shared->fd >= 0 &&
            ::write(shared->fd, events, sizeof events) != static_cast<ssize_t>(sizeof events)) {
            Log::error(std::string("uinput: the trigger's companion key was not sent: ") +
                       std::strerror(errno));
        }
    };
}

bool UinputKeySynthesizer::canType(const std::u16string& units) {
    const auto points = codePoints(units);
    const LayoutKeys& keys = keys_.keys();
    return std::all_of(points.begin(), points.end(),
                       [&keys](char32_t c) { return keys.strokeFor(c).has_value(); });
}

void UinputKeySynthesizer::waitForModifiersUp() {
    // A held modifier turns typed keys into shortcuts where the compositor merges the keyboards'
    // modifiers: wait (up to a second) for the trigger to go up.
    if (held_ && !held_->waitUntilReleased(std::chrono::seconds(1))) {
        Log::info("uinput: a modifier is still held on the keyboard; typing anyway");
    }
}

bool UinputKeySynthesizer::send(const std::vector<LayoutKeys::Stroke>& strokes) {
    std::vector<input_event> events;
    auto add = [&events](std::uint16_t code, int value) {
        input_event e{};
        e.type = EV_KEY;
        e.code = code;
        e.value = value;
        events.push_back(e);
        input_event sync{};
        sync.type = EV_SYN;
        sync.code = SYN_REPORT;
        events.push_back(sync);
    };
    auto flush = [this, &events] {
        const auto bytes = events.size() * sizeof(input_event);
        const bool written = ::write(fd_, events.data(), bytes) == static_cast<ssize_t>(bytes);
        events.clear();
        return written;
    };
    std::vector<std::uint16_t> down;  // modifiers held by this keyboard
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto& stroke = strokes[i];
        for (auto it = down.begin(); it != down.end();) {
            if (std::find(stroke.modifiers.begin(), stroke.modifiers.end(), *it) ==
                stroke.modifiers.end()) {
                add(*it, 0);
                it = down.erase(it);
            } else {
                ++it;
            }
        }
        for (auto m : stroke.modifiers) {
            if (std::find(down.begin(), down.end(), m) != down.end()) continue;
            add(m, 1);
            down.push_back(m);
        }
        add(stroke.key, 1);
        add(stroke.key, 0);
        if ((i + 1) % kStrokesPerBurst == 0 && i + 1 < strokes.size()) {
            if (!flush()) break;
            std::this_thread::sleep_for(kRest);
        }
    }
    for (auto m : down) add(m, 0);
    return flush();
}

bool UinputKeySynthesizer::typeChunk(const std::u16string& units) {
    const LayoutKeys& keys = keys_.keys();
    std::vector<LayoutKeys::Stroke> strokes;
    for (char32_t c : codePoints(units)) {
        auto stroke = keys.strokeFor(c);
        if (!stroke) return false;
        strokes.push_back(std::move(*stroke));
    }
    waitForModifiersUp();
    if (!send(strokes)) {
        Log::error(std::string("uinput: writing the keys failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool UinputKeySynthesizer::pasteShortcut(PasteKeys keys) {
    // Applications match Control-V by the symbol, so the key that gives "v" on this layout.
    auto v = keys_.keys().strokeFor(U'v');
    const std::uint16_t vKey = v && v->modifiers.empty() ? v->key : KEY_V;
    LayoutKeys::Stroke chord;
    switch (keys) {
        case PasteKeys::controlV:
            chord = {vKey, {KEY_LEFTCTRL}};
            break;
        case PasteKeys::controlShiftV:
            chord = {vKey, {KEY_LEFTCTRL, KEY_LEFTSHIFT}};
            break;
        case PasteKeys::shiftInsert:
            chord = {KEY_INSERT, {KEY_LEFTSHIFT}};
            break;
    }
    waitForModifiersUp();
    return send({chord});
}

void UinputKeySynthesizer::pause(Duration duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace nelvo
