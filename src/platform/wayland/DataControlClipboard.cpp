#include "platform/wayland/DataControlClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/wayland/WaylandConnection.h"
#include "support/Log.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace nelvo {
namespace {

using Selection = ClipboardContents::Selection;
using Item = ClipboardContents::Item;

// How long the compositor gets to answer the set-up, on the reading thread. KWin reads the whole
// program of a client that connects before it answers it: over a second for an unstripped build,
// and over three for one with the engines' Vulkan shaders in it on a busy machine.
constexpr auto kSetUpTimeout = std::chrono::milliseconds(10000);
// How long another application gets to hand over all of a selection's data.
constexpr auto kReadTimeout = std::chrono::milliseconds(900);
// How long an application that asked for Nelvo's data gets to take it.
constexpr auto kWriteTimeout = std::chrono::milliseconds(1000);

std::size_t slot(Selection which) {
    return which == Selection::primary ? 1 : 0;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of `data` to `fd` (made non-blocking) and closes it; gives up at the time-out.
void writeAll(int fd, const std::string& data) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0) break;
    }
    ::close(fd);
}

}  // namespace

struct DataControlClipboard::Shared {
    WaylandConnection connection;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::uint32_t managerVersion = 0;
    zwlr_data_control_device_v1* device = nullptr;
    int wake = -1;  // tells the reading thread to stop
    std::atomic<bool> stopping = false;
    enum class State { settingUp, ready, failed };
    std::atomic<State> state = State::settingUp;

    // Everything below is shared between the reading thread, the worker and the main thread.
    std::mutex mutex;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;  // with their types
    std::array<zwlr_data_control_offer_v1*, 2> current{};  // what each selection holds now
    std::array<bool, 2> known{};  // whether the compositor told what the selection holds
    struct Source {
        Selection which;
        Item item;
    };
    std::map<zwlr_data_control_source_v1*, Source> sources;
    std::array<zwlr_data_control_source_v1*, 2> own{};  // Nelvo's source holding each selection
    std::function<void(Selection)> requested;           // called on the reading thread

    ~Shared() {
        std::lock_guard lock(mutex);
        for (auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
        for (auto& [source, data] : sources) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (connection.display()) connection.flush();
        if (wake >= 0) ::close(wake);
    }

    // MARK: Events (the set-up's round trips, then the reading thread)

    void global(wl_registry* registry, std::uint32_t name, const char* interface,
                std::uint32_t version) {
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
            seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            managerVersion = std::min<std::uint32_t>(version, 2);
            manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_data_control_manager_v1_interface, managerVersion));
        }
    }

    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
        auto* self = static_cast<Shared*>(data);
        std::lock_guard lock(self->mutex);
        self->offers[offer].emplace_back(type);
    }
    static void dataOffer(void* data, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer) {
        static const zwlr_data_control_offer_v1_listener listener{offerType};
        auto* self = static_cast<Shared*>(data);
        {
            std::lock_guard lock(self->mutex);
            self->offers[offer];
        }
        zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
    }
    void selected(Selection which, zwlr_data_control_offer_v1* offer) {
        std::lock_guard lock(mutex);
        auto& held = current[slot(which)];
        if (held && held != offer) {
            offers.erase(held);
            zwlr_data_control_offer_v1_destroy(held);
        }
        held = offer;
        known[slot(which)] = true;
    }
    static void selection(void* data, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer) {
        static_cast<Shared*>(data)->selected(Selection::clipboard, offer);
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
        static_cast<Shared*>(data)->selected(Selection::primary, offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) {
        auto* self = static_cast<Shared*>(data);
        std::lock_guard lock(self->mutex);
        self->known = {};
        Log::error("clipboard: the compositor ended data control for the seat");
    }

    static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
        auto* self = static_cast<Shared*>(data);
        std::string bytes;
        Selection which = Selection::clipboard;
        bool found = false;
        {
            std::lock_guard lock(self->mutex);
            if (auto s = self->sources.find(source); s != self->sources.end()) {
                which = s->second.which;
                for (const auto& [t, d] : s->second.item.types) {
                    if (t == type) {
                        bytes = d;
                        found = true;
                        break;
                    }
                }
            }
        }
        writeAll(fd, bytes);
        Log::debug(std::string("clipboard: an application took Nelvo's selection as ") + type);
        if (found && self->requested) self->requested(which);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<Shared*>(data);
        Log::debug("clipboard: another selection replaced Nelvo's");
        std::lock_guard lock(self->mutex);
        for (auto& own : self->own) {
            if (own == source) own = nullptr;
        }
        self->sources.erase(source);
        zwlr_data_control_source_v1_destroy(source);
    }

    // MARK: Reading another application's data (the worker)

    std::optional<std::vector<Item>> readOutside(Selection which) {
        struct Pipe {
            std::string type;
            int fd = -1;
            std::string data;
            bool done = false;
        };
        std::vector<Pipe> pipes;
        {
            std::lock_guard lock(mutex);
            if (!known[slot(which)]) return std::nullopt;
            zwlr_data_control_offer_v1* offer = current[slot(which)];
            if (!offer) return std::vector<Item>{};
            for (const auto& type : offers[offer]) {
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) break;
                // The request carries its own copy of the writing end.
                zwlr_data_control_offer_v1_receive(offer, type.c_str(), ends[1]);
                ::close(ends[1]);
                pipes.push_back({type, ends[0], {}, false});
            }
        }
        connection.flush();
        // All types at once: the owner may answer them in any order.
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
        std::size_t open = pipes.size();
        while (open > 0) {
            std::vector<pollfd> polls;
            for (auto& p : pipes) {
                if (!p.done) polls.push_back({p.fd, POLLIN, 0});
            }
            const int left = millisecondsUntil(deadline);
            if (left == 0 || ::poll(polls.data(), polls.size(), left) <= 0) break;
            for (auto& p : pipes) {
                if (p.done) continue;
                char buffer[65536];
                const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                if (n > 0) {
                    p.data.append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    p.done = true;
                    --open;
                }
            }
        }
        Item item;
        for (auto& p : pipes) {
            ::close(p.fd);
            if (p.done) item.types.emplace_back(p.type, std::move(p.data));
        }
        if (open > 0) {
            Log::error(
                "clipboard: the selection's owner did not hand over all of its data within " +
                std::to_string(kReadTimeout.count()) + " ms");
            return std::nullopt;
        }
        Log::debug("clipboard: read " + std::to_string(item.types.size()) +
                   " types of another application's selection");
        if (item.types.empty()) return std::vector<Item>{};
        return std::vector<Item>{item};
    }
};

DataControlClipboard::DataControlClipboard(MainLoop& loop, Worker& worker)
    : loop_(loop), worker_(worker), shared_(std::make_shared<Shared>()) {
    auto& s = *shared_;
    if (!s.connection.display()) {
        problem_ = "no Wayland compositor to connect to";
        return;
    }
    s.requested = [this, watch = lifetime_.watch()](Selection which) {
        loop_.post(guarded(watch, [this, which] {
            if (requested_) requested_(which);
        }));
    };
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The set-up waits on the compositor: on the reading thread, never on the main thread.
    reader_ = std::thread([this] {
        if (setUp()) read();
    });
}

bool DataControlClipboard::setUp() {
    auto& s = *shared_;
    std::string problem = s.connection.bindGlobals(
        [&s](wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t version) {
            s.global(r, name, interface, version);
        },
        kSetUpTimeout);
    if (problem.empty() && (!s.manager || !s.seat)) {
        problem = "the compositor offers no clipboard control (zwlr_data_control_manager_v1)";
    }
    if (problem.empty()) {
        static const zwlr_data_control_device_v1_listener deviceListener{
            Shared::dataOffer, Shared::selection, Shared::finished, Shared::primarySelection};
        s.device = zwlr_data_control_manager_v1_get_data_device(s.manager, s.seat);
        zwlr_data_control_device_v1_add_listener(s.device, &deviceListener, &s);
        // The device tells what the selections hold as soon as it exists.
        if (!s.connection.roundtrip(kSetUpTimeout)) problem = "the compositor did not answer";
    }
    if (!problem.empty()) {
        Log::error("clipboard: wlr-data-control — " + problem);
        s.state = Shared::State::failed;
        return false;
    }
    s.state = Shared::State::ready;
    return true;
}

DataControlClipboard::~DataControlClipboard() {
    if (reader_.joinable()) {
        shared_->stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(shared_->wake, &one, sizeof one);
        reader_.join();
    }
}

void DataControlClipboard::read() {
    auto& s = *shared_;
    wl_display* d = s.connection.display();
    while (!s.stopping) {
        while (wl_display_prepare_read(d) != 0) {
            if (wl_display_dispatch_pending(d) < 0) break;
        }
        s.connection.flush();
        pollfd polls[2] = {{wl_display_get_fd(d), POLLIN, 0}, {s.wake, POLLIN, 0}};
        if (::poll(polls, 2, -1) > 0 && (polls[0].revents & POLLIN)) {
            wl_display_read_events(d);
        } else {
            wl_display_cancel_read(d);
        }
        if (wl_display_dispatch_pending(d) < 0) {
            Log::error("clipboard: the connection to the compositor broke");
            break;
        }
    }
}

bool DataControlClipboard::isAvailable() const {
    // Still setting up counts: the compositor is there, and its answer is on its way.
    return reader_.joinable() && shared_->state != Shared::State::failed &&
           !shared_->connection.broken();
}

bool DataControlClipboard::isReady() const {
    return shared_->state == Shared::State::ready && !shared_->connection.broken();
}

Task<std::optional<std::vector<ClipboardContents::Item>>> DataControlClipboard::items(
    Selection which) {
    if (!isReady()) co_return std::nullopt;
    // Nelvo's own content is read here; another application's on the worker.
    std::optional<Item> own;
    {
        std::lock_guard lock(shared_->mutex);
        if (auto* source = shared_->own[slot(which)]) own = shared_->sources.at(source).item;
    }
    if (own) co_return std::vector<Item>{*own};
    std::shared_ptr<Shared> shared = shared_;
    auto call = onWorker<std::optional<std::vector<Item>>>(
        loop_, worker_, [shared, which] { return shared->readOutside(which); },
        std::chrono::seconds(1));
    auto items = co_await call;
    co_return items.value_or(std::nullopt);
}

void DataControlClipboard::setText(const std::string& text, Selection which) {
    Item item;
    for (const char* type :
         {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"}) {
        item.types.emplace_back(type, text);
    }
    write({item}, which);
}

void DataControlClipboard::write(const std::vector<Item>& items, Selection which) {
    if (!isReady()) {
        Log::error("clipboard: the compositor's clipboard is not set up — nothing put on it");
        return;
    }
    auto& s = *shared_;
    if (which == Selection::primary && s.managerVersion < 2) return;
    ++ownWrites_[slot(which)];
    Item merged;
    for (const auto& item : items) {
        for (const auto& [type, data] : item.types) {
            bool seen = false;
            for (const auto& [t, d] : merged.types) seen = seen || t == type;
            if (!seen) merged.types.emplace_back(type, data);
        }
    }
    Log::debug("clipboard: Nelvo's selection now holds " + std::to_string(merged.types.size()) +
               " types");
    zwlr_data_control_source_v1* source = nullptr;
    if (!merged.types.empty()) {
        static const zwlr_data_control_source_v1_listener listener{Shared::send, Shared::cancelled};
        source = zwlr_data_control_manager_v1_create_data_source(s.manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, &s);
        for (const auto& [type, data] : merged.types)
            zwlr_data_control_source_v1_offer(source, type.c_str());
    }
    {
        std::lock_guard lock(s.mutex);
        if (source) s.sources.emplace(source, Shared::Source{which, std::move(merged)});
        s.own[slot(which)] = source;
        if (which == Selection::primary) {
            zwlr_data_control_device_v1_set_primary_selection(s.device, source);
        } else {
            zwlr_data_control_device_v1_set_selection(s.device, source);
        }
    }
    if (!s.connection.flush()) Log::error("clipboard: the compositor took no new selection");
}

bool DataControlClipboard::holdsOwnContent(Selection which) {
    std::lock_guard lock(shared_->mutex);
    return shared_->own[slot(which)] != nullptr;
}

std::uint64_t DataControlClipboard::ownWrites(Selection which) const {
    return ownWrites_[slot(which)];
}

void DataControlClipboard::onDataRequested(std::function<void(Selection)> requested) {
    requested_ = std::move(requested);
}

}  // namespace nelvo
