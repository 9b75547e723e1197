#include "platform/atspi/AtspiReader.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "support/Log.h"
#include "support/Text.h"

namespace nelvo {
namespace {

using Clock = std::chrono::steady_clock;

// How long a call may take before its application counts as unresponsive, and how long it is
// then left alone.
constexpr auto kSlowCall = std::chrono::milliseconds(500);
constexpr auto kLeftAlone = std::chrono::seconds(10);

class AtspiElement final : public AccessibleElement {
  public:
    explicit AtspiElement(AtspiAccessible* object) : accessible(object) {}
    AtspiAccessible* accessible;
    mutable std::optional<AtspiReader::Secrecy> secrecy;  // once judged
};

AtspiAccessible* of(const AccessibleElement& element) {
    return static_cast<const AtspiElement&>(element).accessible;
}

const char* busName(AtspiAccessible* a) {
    auto* object = reinterpret_cast<AtspiObject*>(a);
    return object && object->app && object->app->bus_name ? object->app->bus_name : "";
}

void clear(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

bool has(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    bool yes = set && atspi_state_set_contains(set, state);
    if (set) g_object_unref(set);
    return yes;
}

AtspiRole roleOf(AtspiAccessible* a) {
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(a, &error);
    if (error) {
        clear(error);
        return ATSPI_ROLE_INVALID;
    }
    return role;
}

std::string nameOf(AtspiAccessible* a) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(a, &error);
    clear(error);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// Depth-first search for the focused descendant, visiting at most `budget` nodes before
// `deadline`.
AtspiAccessible* findFocused(AtspiAccessible* node, int& budget, Clock::time_point deadline,
                             int depth = 0) {
    if (!node || budget-- <= 0 || depth > 40 || Clock::now() > deadline) return nullptr;
    if (has(node, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(node));
    GError* error = nullptr;
    int children = atspi_accessible_get_child_count(node, &error);
    if (error) {
        clear(error);
        return nullptr;
    }
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        AtspiAccessible* found = findFocused(child, budget, deadline, depth + 1);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

std::optional<std::string> text(AtspiAccessible* a, int start, int end) {
    AtspiText* t = atspi_accessible_get_text_iface(a);
    if (!t) return std::nullopt;
    GError* error = nullptr;
    gchar* s = atspi_text_get_text(t, start, end, &error);
    g_object_unref(t);
    if (error) {
        clear(error);
        return std::nullopt;
    }
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// The worker that elements give their reference back on.
Worker* releaseWorker = nullptr;

}  // namespace

std::optional<PasteKeys> AtspiReader::knownTerminal(const std::string& name) {
    const std::string n = Text::lowercased(name);
    if (n.empty()) return std::nullopt;
    // xterm pastes the primary selection with Shift-Insert and binds no Control-Shift-V; rxvt's
    // descendants do the same.
    static constexpr std::array<std::string_view, 5> primary{"xterm", "uxterm", "urxvt", "rxvt",
                                                             "urxvtc"};
    if (std::find(primary.begin(), primary.end(), n) != primary.end())
        return PasteKeys::shiftInsert;
    static constexpr std::array<std::string_view, 32> terminals{"gnome-terminal",
                                                                "gnome-terminal-server",
                                                                "org.gnome.terminal",
                                                                "org.gnome.console",
                                                                "kgx",
                                                                "xfce4-terminal",
                                                                "konsole",
                                                                "org.kde.konsole",
                                                                "tilix",
                                                                "com.gexperts.tilix",
                                                                "terminator",
                                                                "kitty",
                                                                "alacritty",
                                                                "foot",
                                                                "footclient",
                                                                "st",
                                                                "st-256color",
                                                                "wezterm",
                                                                "org.wezfurlong.wezterm",
                                                                "terminology",
                                                                "lxterminal",
                                                                "mate-terminal",
                                                                "qterminal",
                                                                "sakura",
                                                                "guake",
                                                                "tilda",
                                                                "yakuake",
                                                                "cool-retro-term",
                                                                "deepin-terminal",
                                                                "blackbox",
                                                                "com.raggesilver.blackbox",
                                                                "ptyxis"};
    if (std::find(terminals.begin(), terminals.end(), n) != terminals.end())
        return PasteKeys::controlShiftV;
    return std::nullopt;
}

AtspiReader::AtspiReader(Worker& worker, ActiveWindow activeWindow)
    : worker_(worker), activeWindow_(std::move(activeWindow)) {
    releaseWorker = &worker_;
    worker_.run([this] { start(); });
}

AtspiReader::~AtspiReader() {
    // The listener and the tracked element are the worker's: it lets them go, after the jobs
    // already queued (each bounded by the bus's time-outs), and this waits for it.
    std::promise<void> done;
    worker_.run([this, &done] {
        if (listener_) {
            atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
            atspi_event_listener_deregister(listener_, "focus:", nullptr);
            g_object_unref(std::exchange(listener_, nullptr));
        }
        if (tracked_) g_object_unref(std::exchange(tracked_, nullptr));
        done.set_value();
    });
    done.get_future().wait();
    releaseWorker = nullptr;  // elements let go after this keep their reference
}

void AtspiReader::start() {
    int status = atspi_init();
    available_ = status == 0 || status == 1;  // 1: already initialised
    if (!available_) {
        Log::info("accessibility: the bus could not be reached");
        return;
    }
    atspi_set_timeout(static_cast<int>(kSlowCall.count()) * 2, 2000);
    listener_ =
        atspi_event_listener_new(reinterpret_cast<AtspiEventListenerCB>(
                                     +[](AtspiEvent* event, void* self) { onEvent(event, self); }),
                                 this, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(listener_, "object:state-changed:focused", &error);
    clear(error);
    atspi_event_listener_register(listener_, "focus:", &error);
    clear(error);
}

void AtspiReader::onEvent(void* raw, void* self) {
    auto* event = static_cast<AtspiEvent*>(raw);
    const bool gained = std::strcmp(event->type, "focus:") == 0 || event->detail1 == 1;
    if (gained && event->source) static_cast<AtspiReader*>(self)->focusChanged(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiReader::focusChanged(AtspiAccessible* source) {
    // Focus events come twice (the legacy one and the state change): one is enough.
    if (source == tracked_) return;
    // Nelvo's own windows are not followed: their process is this one.
    if (processOf(source) == static_cast<long>(::getpid())) return;
    if (tracked_) g_object_unref(tracked_);
    tracked_ = static_cast<AtspiAccessible*>(g_object_ref(source));
}

std::optional<long> AtspiReader::processOf(AtspiAccessible* accessible) {
    // The bus daemon answers this, never the application.
    const std::string bus = busName(accessible);
    if (auto known = pids_.find(bus); known != pids_.end()) return known->second;
    GError* error = nullptr;
    guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error || pid == 0) {
        clear(error);
        return std::nullopt;
    }
    if (!bus.empty()) pids_[bus] = static_cast<long>(pid);
    return static_cast<long>(pid);
}

bool AtspiReader::isResponsive(AtspiAccessible* accessible) {
    auto until = unresponsive_.find(busName(accessible));
    if (until == unresponsive_.end()) return true;
    if (Clock::now() < until->second) return false;
    unresponsive_.erase(until);
    return true;
}

void AtspiReader::markUnresponsive(AtspiAccessible* accessible) {
    auto& until = unresponsive_[busName(accessible)];
    if (until > Clock::now()) return;
    Log::info("accessibility: an application did not answer in time — left alone for a while");
    until = Clock::now() + kLeftAlone;
}

/// Times one read of an application: one that took too long leaves the application alone.
class AtspiReader::Timed {
  public:
    Timed(AtspiReader& reader, AtspiAccessible* accessible)
        : reader_(reader), accessible_(accessible), started_(Clock::now()) {}
    ~Timed() {
        if (Clock::now() - started_ > kSlowCall) reader_.markUnresponsive(accessible_);
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

  private:
    AtspiReader& reader_;
    AtspiAccessible* accessible_;
    Clock::time_point started_;
};

std::shared_ptr<AccessibleElement> AtspiReader::wrap(AtspiAccessible* accessible) {
    // The reference goes back on the worker, whichever thread lets the element go.
    return std::shared_ptr<AccessibleElement>(new AtspiElement(accessible), [](AtspiElement* e) {
        AtspiAccessible* a = e->accessible;
        delete e;
        if (releaseWorker) releaseWorker->run([a] { g_object_unref(a); });
    });
}

AtspiAccessible* AtspiReader::focusedInApplication(long pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; a < apps && !found; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app) continue;
        if (processOf(app) == pid && isResponsive(app)) {
            // A first call that is slow means a slow application; the walk itself is only cut
            // short (a large window on a busy machine takes its time).
            int windows = 0;
            {
                Timed timed(*this, app);
                windows = atspi_accessible_get_child_count(app, nullptr);
            }
            if (!isResponsive(app)) windows = 0;
            const auto deadline = Clock::now() + 4 * kSlowCall;
            for (int w = 0; w < windows && !found && Clock::now() < deadline; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window) continue;
                if (has(window, ATSPI_STATE_ACTIVE)) {
                    int budget = 5000;
                    found = findFocused(window, budget, deadline);
                }
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

std::shared_ptr<AccessibleElement> AtspiReader::focusedElement() {
    if (!available_) return nullptr;
    const long self = ::getpid();
    auto window = activeWindow_ ? activeWindow_() : std::nullopt;
    // Nelvo's own window is in front: its fields are not asked for over the bus.
    if (window && window->pid == self) return nullptr;
    // A reference of this call's own: focus events are delivered while it waits on a reply, and
    // may replace the tracked element meanwhile.
    if (AtspiAccessible* candidate =
            tracked_ ? static_cast<AtspiAccessible*>(g_object_ref(tracked_)) : nullptr) {
        auto release = std::unique_ptr<AtspiAccessible, void (*)(AtspiAccessible*)>(
            candidate, [](AtspiAccessible* a) { g_object_unref(a); });
        if (isResponsive(candidate)) {
            auto pid = processOf(candidate);
            const bool inFront = !window || !window->pid || pid == window->pid;
            if (inFront && pid != self) {
                bool focused = false;
                {
                    Timed timed(*this, candidate);
                    focused = has(candidate, ATSPI_STATE_FOCUSED);
                }
                if (focused) return wrap(release.release());
                if (!isResponsive(candidate)) return nullptr;
            }
        }
    }
    // No focus event led to the window in front (it was focused before Nelvo started, or its
    // application does not send them): look in that application alone.
    if (window && window->pid) {
        if (AtspiAccessible* found = focusedInApplication(*window->pid)) {
            focusChanged(found);
            return wrap(found);
        }
    }
    return nullptr;
}

AtspiReader::Secrecy AtspiReader::secrecy(const AccessibleElement& element) {
    const auto& e = static_cast<const AtspiElement&>(element);
    if (!e.secrecy) {
        Timed timed(*this, e.accessible);
        e.secrecy = judgeSecrecy(e.accessible);
    }
    return *e.secrecy;
}

bool AtspiReader::isSecure(const AccessibleElement& element) {
    return secrecy(element) != Secrecy::open;
}

bool AtspiReader::isGtk4(AtspiAccessible* a) {
    // The toolkit is the application's: its name and version are asked of it.
    AtspiAccessible* app = atspi_accessible_get_application(a, nullptr);
    if (!app) return false;
    GError* error = nullptr;
    gchar* toolkit = atspi_accessible_get_toolkit_name(app, &error);
    clear(error);
    gchar* version = atspi_accessible_get_toolkit_version(app, &error);
    clear(error);
    g_object_unref(app);
    const bool gtk4 = toolkit && g_ascii_strcasecmp(toolkit, "gtk") == 0 && version &&
                      std::string_view(version).starts_with("4.");
    g_free(toolkit);
    g_free(version);
    return gtk4;
}

AtspiReader::Secrecy AtspiReader::judgeSecrecy(AtspiAccessible* a) {
    const AtspiRole role = roleOf(a);
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return Secrecy::secure;  // GTK 3, Qt, browsers
    // GTK 4 shows an entry with visibility off as a plain single-line text field, and its text
    // reads as the secret itself. The one sign it gives is the character it shows in place of
    // each one typed; an empty one gives none, and may be either.
    if (role != ATSPI_ROLE_TEXT || has(a, ATSPI_STATE_MULTI_LINE)) return Secrecy::open;
    if (!isGtk4(a)) return Secrecy::open;
    GError* error = nullptr;
    AtspiText* t = atspi_accessible_get_text_iface(a);
    if (!t) return Secrecy::secure;
    // What cannot be told stays a password field; only an empty entry is uncertain.
    Secrecy secrecy = Secrecy::secure;
    const int count = atspi_text_get_character_count(t, &error);
    if (!error && count == 0) secrecy = Secrecy::uncertain;
    if (!error && count > 0) {
        // The character shown first, not the one typed: GTK answers this from what it draws.
        AtspiTextRange* shown =
            atspi_text_get_string_at_offset(t, 0, ATSPI_TEXT_GRANULARITY_CHAR, &error);
        if (!error && shown && shown->content) {
            const std::string_view c = shown->content;
            secrecy = c == "\u25CF" || c == "\u2022" || c == "*" ? Secrecy::secure : Secrecy::open;
        }
        if (shown) {
            g_free(shown->content);
            g_free(shown);
        }
    }
    clear(error);
    g_object_unref(t);
    return secrecy;
}

std::optional<std::string> AtspiReader::role(const AccessibleElement& element) {
    AtspiAccessible* a = of(element);
    if (!isResponsive(a)) return std::nullopt;
    Timed timed(*this, a);
    switch (roleOf(a)) {
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
            return std::string(has(a, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField");
        case ATSPI_ROLE_PASSWORD_TEXT:
            return std::string("AXTextField");
        case ATSPI_ROLE_COMBO_BOX:
            return std::string("AXComboBox");
        case ATSPI_ROLE_DOCUMENT_WEB:
            return std::string("AXWebArea");
        case ATSPI_ROLE_INVALID:
            return std::nullopt;
        default:
            return std::string("AXGroup");
    }
}

std::optional<std::string> AtspiReader::subrole(const AccessibleElement& element) {
    if (!isResponsive(of(element))) return std::nullopt;
    switch (secrecy(element)) {
        case Secrecy::secure:
            return std::string("AXSecureTextField");
        case Secrecy::uncertain:
            return std::string("AXMaybeSecureTextField");
        case Secrecy::open:
            break;
    }
    return std::nullopt;
}

bool AtspiReader::isValueSettable(const AccessibleElement& element) {
    // The EDITABLE state says text can be inserted, whether or not the toolkit offers the
    // EditableText interface (Chromium offers it on no field); a terminal takes typed keys.
    AtspiAccessible* a = of(element);
    if (!isResponsive(a)) return false;
    Timed timed(*this, a);
    return has(a, ATSPI_STATE_EDITABLE) || roleOf(a) == ATSPI_ROLE_TERMINAL;
}

std::optional<std::string> AtspiReader::value(const AccessibleElement& element) {
    if (!isResponsive(of(element)) || isSecure(element)) return std::nullopt;  // never read
    Timed timed(*this, of(element));
    return text(of(element), 0, -1);
}

std::optional<std::pair<long, long>> AtspiReader::selectedRange(const AccessibleElement& element) {
    if (!isResponsive(of(element)) || isSecure(element)) return std::nullopt;
    Timed timed(*this, of(element));
    AtspiText* t = atspi_accessible_get_text_iface(of(element));
    if (!t) return std::nullopt;
    GError* error = nullptr;
    std::optional<std::pair<long, long>> range;
    int caret = atspi_text_get_caret_offset(t, &error);
    if (!error) {
        range = std::pair<long, long>{caret, 0};
        if (atspi_text_get_n_selections(t, nullptr) > 0) {
            if (AtspiRange* r = atspi_text_get_selection(t, 0, nullptr)) {
                range = std::pair<long, long>{r->start_offset, r->end_offset - r->start_offset};
                g_free(r);
            }
        }
    } else {
        clear(error);
    }
    g_object_unref(t);
    return range;
}

std::optional<std::string> AtspiReader::stringForRange(const AccessibleElement& element,
                                                       long location, long length) {
    if (!isResponsive(of(element)) || isSecure(element)) return std::nullopt;
    Timed timed(*this, of(element));
    return text(of(element), static_cast<int>(location), static_cast<int>(location + length));
}

std::optional<AccessibilityReader::Rect> AtspiReader::boundsForRange(
    const AccessibleElement& element, long location, long length) {
    if (!isResponsive(of(element))) return std::nullopt;
    Timed timed(*this, of(element));
    AtspiText* t = atspi_accessible_get_text_iface(of(element));
    if (!t) return std::nullopt;
    std::optional<Rect> rect;
    GError* error = nullptr;
    if (length > 0) {
        AtspiRect* r = atspi_text_get_range_extents(t, int(location), int(location + length),
                                                    ATSPI_COORD_TYPE_SCREEN, &error);
        if (r && !error)
            rect = Rect{double(r->x), double(r->y), double(r->width), double(r->height)};
        if (r) g_free(r);
    } else {
        // The caret: after the character before it (toolkits answer nothing for the end).
        bool after = location > 0;
        AtspiRect* r = atspi_text_get_character_extents(t, after ? int(location - 1) : 0,
                                                        ATSPI_COORD_TYPE_SCREEN, &error);
        if (r && !error && r->height > 0) {
            rect = Rect{double(after ? r->x + r->width : r->x), double(r->y), 0, double(r->height)};
        }
        if (r) g_free(r);
    }
    clear(error);
    g_object_unref(t);
    return rect;
}

std::optional<AccessibilityReader::Rect> AtspiReader::elementBounds(
    const AccessibleElement& element) {
    AtspiComponent* component = atspi_accessible_get_component_iface(of(element));
    if (!component) return std::nullopt;
    std::optional<Rect> rect;
    if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        rect = Rect{double(r->x), double(r->y), double(r->width), double(r->height)};
        g_free(r);
    }
    g_object_unref(component);
    return rect;
}

std::optional<std::string> AtspiReader::frontmostBundleID() {
    // The X window says who is in front for every application, on the bus or not.
    auto window = activeWindow_ ? activeWindow_() : std::nullopt;
    if (window && window->bundleID) return window->bundleID;
    if (!available_ || !tracked_) return std::nullopt;
    AtspiAccessible* app = atspi_accessible_get_application(tracked_, nullptr);
    if (!app) return std::nullopt;
    std::string name = nameOf(app);
    g_object_unref(app);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<PasteKeys> AtspiReader::terminalPaste(const AccessibleElement* focused) {
    auto window = activeWindow_ ? activeWindow_() : std::nullopt;
    if (window) {
        if (auto keys = knownTerminal(window->instance)) return keys;
        if (auto keys = knownTerminal(window->windowClass)) return keys;
        if (window->bundleID) {
            if (auto keys = knownTerminal(*window->bundleID)) return keys;
        }
    }
    if (focused && isResponsive(of(*focused))) {
        Timed timed(*this, of(*focused));
        if (roleOf(of(*focused)) == ATSPI_ROLE_TERMINAL) return PasteKeys::controlShiftV;
        if (!window) {
            // No X window to go by (a Wayland session): the application's name on the bus.
            AtspiAccessible* app = atspi_accessible_get_application(of(*focused), nullptr);
            if (app) {
                std::string name = nameOf(app);
                g_object_unref(app);
                if (auto keys = knownTerminal(name)) return keys;
            }
        }
    }
    return std::nullopt;
}

}  // namespace nelvo
