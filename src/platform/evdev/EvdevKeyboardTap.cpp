#include "platform/evdev/EvdevKeyboardTap.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/keys/WatchedKeys.h"
#include "support/Log.h"

namespace nelvo {

namespace {

constexpr const char* kInputFolder = "/dev/input";

// Where udev runs it has told every input device's kind; elsewhere (a container, a minimal system)
// the event nodes are all there is.
bool udevRunning() {
    return ::access("/run/udev/control", F_OK) == 0;
}

bool isEventNode(const char* node) {
    return node && std::strncmp(node, "/dev/input/event", 16) == 0;
}

// A keyboard udev knows, other than Nelvo's own.
bool isForeignKeyboard(udev_device* device) {
    const char* keyboard = udev_device_get_property_value(device, "ID_INPUT_KEYBOARD");
    if (!keyboard || std::strcmp(keyboard, "1") != 0) return false;
    udev_device* input = udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
    const char* name = input ? udev_device_get_sysattr_value(input, "name") : nullptr;
    return !name || std::strcmp(name, kVirtualKeyboardName) != 0;
}

struct Candidate {
    std::string node;
    std::string syspath;  // empty where no udev runs
    bool operator<(const Candidate& other) const { return node < other.node; }
};

// The device nodes that may be keyboards: udev's keyboards, or every event node.
std::vector<Candidate> candidates() {
    std::vector<Candidate> nodes;
    if (udevRunning()) {
        if (udev* u = udev_new()) {
            udev_enumerate* e = udev_enumerate_new(u);
            udev_enumerate_add_match_subsystem(e, "input");
            udev_enumerate_add_match_property(e, "ID_INPUT_KEYBOARD", "1");
            udev_enumerate_scan_devices(e);
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
                udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
                if (!d) continue;
                const char* node = udev_device_get_devnode(d);
                if (isEventNode(node) && isForeignKeyboard(d)) {
                    nodes.push_back({node, udev_device_get_syspath(d)});
                }
                udev_device_unref(d);
            }
            udev_enumerate_unref(e);
            udev_unref(u);
            std::sort(nodes.begin(), nodes.end());
            return nodes;
        }
    }
    for (int i = 0; i < 1024; ++i) {
        std::string node = std::string(kInputFolder) + "/event" + std::to_string(i);
        if (::access(node.c_str(), F_OK) == 0) nodes.push_back({node, {}});
    }
    return nodes;
}

bool isKeyboard(libevdev* device) {
    return libevdev_has_event_type(device, EV_KEY) &&
           libevdev_has_event_code(device, EV_KEY, KEY_A);
}

bool isOwn(libevdev* device) {
    const char* name = libevdev_get_name(device);
    const char* phys = libevdev_get_phys(device);
    return (name && std::strcmp(name, kVirtualKeyboardName) == 0) ||
           (phys && std::strcmp(phys, kVirtualKeyboardPhys) == 0);
}

struct Opened {
    int fd = -1;
    libevdev* device = nullptr;
};

// Opens a node as a keyboard to read: none with `error` set (errno) when it cannot be opened,
// none with `error` 0 when it is not a keyboard or is Nelvo's own.
std::optional<Opened> openKeyboard(const std::string& node, int& error) {
    error = 0;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) < 0 || !isKeyboard(device) || isOwn(device)) {
        if (device) libevdev_free(device);
        ::close(fd);
        return std::nullopt;
    }
    return Opened{fd, device};
}

std::string describeError(const std::string& node, int error) {
    std::string text = node + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) text += " — not in the input group";
    return text;
}

}  // namespace

// MARK: Access

EvdevKeyboardTap::Access EvdevKeyboardTap::access() {
    Access result;
    std::string denied, failed;
    for (const auto& [node, syspath] : candidates()) {
        int error = 0;
        if (auto opened = openKeyboard(node, error)) {
            result.keyboards.push_back(node);
            libevdev_free(opened->device);
            ::close(opened->fd);
        } else if ((error == EACCES || error == EPERM) && denied.empty()) {
            denied = describeError(node, error);
        } else if (error != 0 && failed.empty()) {
            failed = describeError(node, error);
        }
    }
    result.readable = !result.keyboards.empty();
    if (!result.readable) {
        result.reason = !denied.empty()   ? denied
                        : !failed.empty() ? failed
                                          : std::string("no keyboard under ") + kInputFolder;
    }
    return result;
}

std::string EvdevKeyboardTap::whyNot() {
    return access().reason;
}

// MARK: Reading

struct EvdevKeyboardTap::Reader {
    struct Keyboard {
        int id = 0;
        int fd = -1;
        libevdev* device = nullptr;
        std::string node;
        std::string syspath;  // udev's name for the device, where udev told of it
    };
    std::vector<Keyboard> keyboards;
    KeyTriples triples;
    int nextId = 0;
    udev* u = nullptr;
    udev_monitor* monitor = nullptr;
    int inotify = -1;

    ~Reader() {
        for (auto& k : keyboards) close(k);
        if (monitor) udev_monitor_unref(monitor);
        if (u) udev_unref(u);
        if (inotify >= 0) ::close(inotify);
    }
    static void close(Keyboard& k) {
        libevdev_free(k.device);
        ::close(k.fd);
    }
    bool has(const std::string& node) const {
        return std::any_of(keyboards.begin(), keyboards.end(),
                           [&](const Keyboard& k) { return k.node == node; });
    }
    void add(const std::string& node, const std::string& syspath = {}) {
        if (has(node)) return;
        int error = 0;
        auto opened = openKeyboard(node, error);
        if (!opened) {
            // (A node gone again before it could be opened is no news.)
            if (error != 0 && error != ENOENT) Log::info("evdev: " + describeError(node, error));
            return;
        }
        keyboards.push_back({nextId++, opened->fd, opened->device, node, syspath});
        Log::info("evdev: reading \"" + std::string(libevdev_get_name(opened->device)) + "\" (" +
                  node + ")");
    }
    // The keyboard at `index` is gone; the releases of what was held on it.
    std::vector<Event> remove(std::size_t index) {
        auto k = keyboards[index];
        keyboards.erase(keyboards.begin() + static_cast<std::ptrdiff_t>(index));
        Log::info("evdev: \"" + std::string(libevdev_get_name(k.device)) + "\" (" + k.node +
                  ") went away");
        close(k);
        return triples.removed(k.id);
    }
    // A device node's name is used again by the next device: one that went away is known by its
    // udev path, which is not.
    std::optional<std::size_t> find(const std::string& node, const std::string& syspath) const {
        for (std::size_t i = 0; i < keyboards.size(); ++i) {
            if (keyboards[i].node == node && (syspath.empty() || keyboards[i].syspath.empty() ||
                                              keyboards[i].syspath == syspath)) {
                return i;
            }
        }
        return std::nullopt;
    }
};

EvdevKeyboardTap::EvdevKeyboardTap(MainLoop& loop, std::shared_ptr<HeldKeys> held)
    : loop_(loop), held_(std::move(held)) {}

EvdevKeyboardTap::~EvdevKeyboardTap() {
    uninstall();
}

bool EvdevKeyboardTap::isTrusted() {
    return access().readable;
}

bool EvdevKeyboardTap::install(Handler handler) {
    if (installation_) return true;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    handler_ = std::move(handler);
    installation_ = std::make_shared<char>();
    thread_ = std::thread(
        [this, installation = std::weak_ptr<void>(installation_)] { run(installation); });
    return true;
}

void EvdevKeyboardTap::uninstall() {
    if (!installation_) return;
    installation_.reset();
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) Log::error("evdev: cannot stop the reading thread");
    if (thread_.joinable()) thread_.join();
    ::close(wake_);
    wake_ = -1;
    handler_ = nullptr;
    if (held_) held_->set(false);
}

void EvdevKeyboardTap::setCompanion(std::function<void()> companion) {
    std::lock_guard lock(companionMutex_);
    companion_ = std::move(companion);
}

void EvdevKeyboardTap::deliver(const std::weak_ptr<void>& installation, const Event& event) {
    loop_.post(guarded(installation, [this, event] {
        if (handler_) handler_(event);
    }));
}

void EvdevKeyboardTap::run(std::weak_ptr<void> installation) {
    Reader reader;
    // The watch starts before the first scan, so a keyboard plugged in between is not missed.
    if (udevRunning() && (reader.u = udev_new())) {
        reader.monitor = udev_monitor_new_from_netlink(reader.u, "udev");
        if (reader.monitor) {
            udev_monitor_filter_add_match_subsystem_devtype(reader.monitor, "input", nullptr);
            udev_monitor_enable_receiving(reader.monitor);
        }
    } else {
        // /dev/input itself appears with the first input device.
        reader.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (reader.inotify >= 0) {
            ::inotify_add_watch(reader.inotify, "/dev", IN_CREATE | IN_ONLYDIR);
            ::inotify_add_watch(reader.inotify, kInputFolder, IN_CREATE | IN_ATTRIB);
        }
    }
    for (const auto& c : candidates()) reader.add(c.node, c.syspath);
    if (reader.keyboards.empty()) Log::info("evdev: no keyboard to read yet");

    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({wake_, POLLIN, 0});
        const int watch = reader.monitor ? udev_monitor_get_fd(reader.monitor) : reader.inotify;
        fds.push_back({watch, POLLIN, 0});
        for (const auto& k : reader.keyboards) fds.push_back({k.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            Log::error(std::string("evdev: poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents) return;

        // Keyboards first, then the devices that came or went.
        std::vector<std::pair<std::string, std::string>> gone;  // node, udev path
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto& k = reader.keyboards[i - 2];
            auto flag = LIBEVDEV_READ_FLAG_NORMAL;
            while (true) {
                input_event ev{};
                const int rc = libevdev_next_event(k.device, flag, &ev);
                if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                    flag = LIBEVDEV_READ_FLAG_SYNC;  // events were lost: the state's changes follow
                } else if (rc == -EAGAIN) {
                    if (flag == LIBEVDEV_READ_FLAG_NORMAL) break;
                    flag = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                } else if (rc < 0) {
                    gone.emplace_back(k.node, k.syspath);
                    break;
                }
                if (ev.type != EV_KEY) continue;
                if (auto event = reader.triples.key(k.id, ev.code, ev.value)) {
                    const bool triggerDown = event->type == KeyboardTap::EventType::flagsChanged &&
                                             event->keyCode == trigger_ &&
                                             (event->flags & LinuxKeys::flag(event->keyCode)) != 0;
                    if (triggerDown && WatchedKeys::actsWhenAlone(event->keyCode)) {
                        std::lock_guard lock(companionMutex_);
                        if (companion_) companion_();
                    }
                    deliver(installation, *event);
                }
            }
        }
        if (fds[1].revents && reader.monitor) {
            while (udev_device* d = udev_monitor_receive_device(reader.monitor)) {
                const char* action = udev_device_get_action(d);
                const char* node = udev_device_get_devnode(d);
                if (action && isEventNode(node)) {
                    if (std::strcmp(action, "remove") == 0) {
                        gone.emplace_back(node, udev_device_get_syspath(d));
                    } else if (std::strcmp(action, "add") == 0 && isForeignKeyboard(d)) {
                        reader.add(node, udev_device_get_syspath(d));
                    }
                }
                udev_device_unref(d);
            }
        } else if (fds[1].revents) {
            alignas(inotify_event) char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(reader.inotify, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    auto* e = reinterpret_cast<inotify_event*>(buffer + at);
                    if (e->len && std::strcmp(e->name, "input") == 0 && (e->mask & IN_ISDIR)) {
                        ::inotify_add_watch(reader.inotify, kInputFolder, IN_CREATE | IN_ATTRIB);
                        for (const auto& c : candidates()) reader.add(c.node, c.syspath);
                    } else if (e->len && std::strncmp(e->name, "event", 5) == 0) {
                        reader.add(std::string(kInputFolder) + "/" + e->name);
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        }
        for (const auto& [node, syspath] : gone) {
            if (auto index = reader.find(node, syspath)) {
                for (const auto& event : reader.remove(*index)) deliver(installation, event);
            }
        }
        if (held_) held_->set(reader.triples.modifierDown());
    }
}

}  // namespace nelvo
