// The sway session's adapters against a real headless sway with a GTK window as a native Wayland
// client, started for this program by scripts/fixture/wayland-session: the trigger through sway's
// bindings, typing through the virtual keyboard, the clipboard through wlr-data-control.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "DesktopTestSupport.h"
#include "core/delivery/TextInjector.h"
#include "core/keys/HotkeyMonitor.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/sway/SwayFocusedWindow.h"
#include "platform/sway/SwayIpc.h"
#include "platform/sway/SwayIpcTap.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "platform/x11/X11Keyboard.h"
#include "runtime/ThreadWorker.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Event = KeyboardTap::Event;
using Item = ClipboardContents::Item;
using Selection = ClipboardContents::Selection;

WaylandSession session;

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// What sway reports of every binding it runs, for as long as it lives: subscribed before the
/// constructor returns (sway has answered the subscription), read on a thread of its own.
class BindingLog {
  public:
    BindingLog() : fd_(sway::connectTo(sway::sessionSocket())) {
        std::optional<sway::Message> reply;
        EXPECT_TRUE(fd_ >= 0 && sway::sendMessage(fd_, sway::kSubscribe, R"(["binding"])") &&
                    (reply = sway::readMessage(fd_)) &&
                    reply->payload.find("true") != std::string::npos)
            << "sway did not take the subscription";
        if (fd_ < 0) return;
        reader_ = std::thread([this] {
            while (!stopping_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                auto message = sway::readMessage(fd_);
                if (!message) return;
                std::lock_guard lock(mutex_);
                seen_ += message->payload;
            }
        });
    }
    ~BindingLog() {
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    /// Whether sway ran the binding's command, waiting a little for its report.
    bool saw(const std::string& command) const {
        return eventually([&] { return seenNow(command); }, std::chrono::seconds(2));
    }
    /// Whether sway has reported it by now.
    bool seenNow(const std::string& command) const {
        std::lock_guard lock(mutex_);
        return seen_.find("\"" + command + "\"") != std::string::npos;
    }

  private:
    int fd_;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    std::string seen_;
    std::thread reader_;
};

// The triples that reached the handler, once `count` have or three seconds have passed.
using Triple = std::tuple<KeyboardTap::EventType, std::uint16_t, std::uint64_t>;
std::vector<Triple> collect(testing::VirtualMainLoop& loop, std::vector<Event>& events,
                            std::size_t count) {
    for (int i = 0; i < 30 && events.size() < count; ++i)
        loop.waitForPost(std::chrono::milliseconds(100));
    std::vector<Triple> out;
    for (const auto& e : events) out.emplace_back(e.type, e.keyCode, e.flags);
    return out;
}
constexpr auto flagsChanged = KeyboardTap::EventType::flagsChanged;

// The tap, installed for `trigger`, once sway has the binding.
struct InstalledTap {
    testing::VirtualMainLoop loop;
    SwayIpcTap tap{loop};
    std::vector<Event> events;
    testing::CapturedLog log;

    explicit InstalledTap(std::uint16_t trigger) {
        tap.setTrigger(trigger);
        EXPECT_TRUE(tap.isTrusted());
        EXPECT_TRUE(tap.install([this](const Event& e) {
            events.push_back(e);
            return false;
        }));
        waitForBinding(trigger);
    }
    void waitForBinding(std::uint16_t trigger) {
        const std::string line = "hotkey: sway binds key code " +
                                 std::to_string(X11KeyboardTap::xKeyCodeFor(trigger)) +
                                 " for Nelvo";
        EXPECT_TRUE(eventually([&] {
            for (const auto& l : log.texts()) {
                if (l == line) return true;
            }
            return false;
        })) << ::testing::PrintToString(log.texts());
    }
};

constexpr std::uint64_t altFlag = 0x80000, shiftFlag = 0x20000;

struct TriggerCase {
    std::uint16_t keyCode;
    unsigned xKeyCode;
    std::uint64_t flag;
};

class SwayTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(SwayTrigger, PressAndReleaseComeThroughSwaysBindings) {
    const auto c = GetParam();
    InstalledTap t(c.keyCode);
    session.key("down", c.xKeyCode);
    session.key("up", c.xKeyCode);
    EXPECT_THAT(collect(t.loop, t.events, 2), ElementsAre(Triple{flagsChanged, c.keyCode, c.flag},
                                                          Triple{flagsChanged, c.keyCode, 0}));
    t.tap.uninstall();
}

INSTANTIATE_TEST_SUITE_P(Keys, SwayTrigger,
                         ::testing::Values(TriggerCase{61, 108, altFlag},
                                           TriggerCase{60, 62, shiftFlag}));

TEST(SwayIpcTap, TheUsersBindingComesBackWhenTheTriggerMovesAndAtUninstall) {
    // The fixture's configuration binds Right Control (X key code 105) to "nop user-right-control".
    BindingLog sway;
    InstalledTap t(62);
    session.key("tap", 105);
    ASSERT_EQ(collect(t.loop, t.events, 2).size(), 2u);
    EXPECT_TRUE(sway.saw("nop nelvo-trigger-press"));
    EXPECT_FALSE(sway.seenNow("nop user-right-control"));

    // Moved to Right Alt: Right Control is the user's again, Right Alt is Nelvo's.
    t.tap.setTrigger(61);
    t.waitForBinding(61);
    t.events.clear();
    session.key("tap", 105);
    EXPECT_TRUE(sway.saw("nop user-right-control"));
    session.key("tap", 108);
    EXPECT_THAT(collect(t.loop, t.events, 2),
                ElementsAre(Triple{flagsChanged, 61, altFlag}, Triple{flagsChanged, 61, 0}));

    // Uninstalled: nothing of Nelvo's is left bound.
    t.tap.uninstall();
    BindingLog after;
    session.key("tap", 108);
    session.key("tap", 105);
    EXPECT_TRUE(after.saw("nop user-right-control"));
    EXPECT_FALSE(after.seenNow("nop nelvo-trigger-press"));
    EXPECT_FALSE(after.seenNow("nop nelvo-trigger-release"));
}

TEST(SwayIpcTap, TheTriggerIsBoundAgainAfterSwayReloadsItsConfiguration) {
    InstalledTap t(61);
    t.log.clear();
    ASSERT_EQ(std::system("swaymsg reload >/dev/null"), 0);
    t.waitForBinding(61);
    session.key("tap", 108);
    EXPECT_THAT(collect(t.loop, t.events, 2),
                ElementsAre(Triple{flagsChanged, 61, altFlag}, Triple{flagsChanged, 61, 0}));
}

TEST(SwayIpcTap, TheConfigurationsOwnBindingsOfTheKey) {
    const std::string config = R"(set $mod Mod4
bindcode 105 exec foot
bindcode --release 105 nop up
bindcode 1050 nop another key
bindcode $mod+105 nop a chord
bindsym Control_R nop by its symbol
# bindcode 105 nop a comment
mode "resize" {
    bindcode 105 nop in another mode
}
    bindcode --no-repeat --locked 105 nop indented
)";
    EXPECT_THAT(SwayIpcTap::bindingsOf(config, 105),
                ElementsAre("bindcode 105 exec foot", "bindcode --release 105 nop up",
                            "bindcode --no-repeat --locked 105 nop indented"));
    EXPECT_THAT(SwayIpcTap::bindingsOf(config, 108), ::testing::IsEmpty());
}

// One virtual keyboard for the whole program, as in the application: each new keyboard makes the
// focused window lose and regain the focus.
// Set up once for every case, as Nelvo's is once at its start; its set-up runs on a thread of its
// own, and typing before it is done answers false.
WaylandVirtualKeyboard& keyboard() {
    static WaylandVirtualKeyboard k;
    static const bool ready = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!k.isReady() && std::chrono::steady_clock::now() < until) {
            EXPECT_FALSE(k.typeChunk(u"x"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return k.isReady();
    }();
    EXPECT_TRUE(ready) << k.problem();
    return k;
}

std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = static_cast<unsigned char>(s[i]);
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (extra) cp &= (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

class VirtualKeyboardTyping : public ::testing::TestWithParam<std::string> {};

TEST_P(VirtualKeyboardTyping, TypesTheTextExactlyIntoTheWaylandWindow) {
    ASSERT_TRUE(keyboard().isAvailable()) << keyboard().problem();
    const std::string before = session.field("entry");
    ASSERT_TRUE(keyboard().typeChunk(utf16(GetParam())));
    EXPECT_TRUE(eventually([&] { return session.field("entry") == before + GetParam(); }))
        << "the entry holds \"" << session.field("entry") << "\"";
}

INSTANTIATE_TEST_SUITE_P(Texts, VirtualKeyboardTyping,
                         ::testing::Values("Grüße, 你好 — 1+1=2",
                                           " Hello, World ~!@#$%^&*()_+{}|:\"<>?",
                                           " naïve café, 👍 ½ Ωmega",
                                           // More characters off the keymap than it has spare
                                           // key codes.
                                           " 一二三四五六七八九十百千万亿兆京垓秭穰沟涧正载极"));

// The selection as another application sees it: every type wl-paste lists, with its data.
Item pasted(bool primary = false) {
    const std::string which = primary ? " --primary" : "";
    Item item;
    std::istringstream types(output("wl-paste" + which + " --list-types 2>/dev/null"));
    for (std::string type; std::getline(types, type);) {
        if (!type.empty())
            item.types.emplace_back(type, output("wl-paste -n" + which + " -t '" + type + "'"));
    }
    std::sort(item.types.begin(), item.types.end());
    return item;
}
Item sorted(Item item) {
    std::sort(item.types.begin(), item.types.end());
    return item;
}

struct ClipboardCase {
    const char* name;
    std::string copy;  // the other application's copy (wl-copy)
    bool primary;
};

// The clipboard sets itself up on its own thread: the test waits for it, as a dictation a few
// seconds after the start would. Until then it neither reads nor writes anything.
bool setUp(DataControlClipboard& clipboard) {
    if (!clipboard.isAvailable()) {
        ADD_FAILURE() << clipboard.problem();
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!clipboard.isReady() && std::chrono::steady_clock::now() < until) {
        EXPECT_FALSE(clipboard.holdsOwnContent(Selection::clipboard));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return clipboard.isReady();
}

class DataControl : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(DataControl, SavesEveryTypeAndPutsItBack) {
    const auto c = GetParam();
    testing::VirtualMainLoop loop;
    ThreadWorker worker;
    DataControlClipboard clipboard(loop, worker);
    ASSERT_TRUE(setUp(clipboard));
    const Selection which = c.primary ? Selection::primary : Selection::clipboard;
    // wl-copy stays to serve its copy: it keeps nothing of this program's open.
    const std::string copy = c.copy + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
    Item before;
    ASSERT_TRUE(eventually([&] { return !(before = pasted(c.primary)).types.empty(); }));
    ASSERT_TRUE(eventually([&] { return !clipboard.holdsOwnContent(which); }));

    auto saved = awaitOn(loop, clipboard.items(which));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(sorted(saved->front()), before);

    clipboard.setText("dictated, for a moment", which);
    EXPECT_TRUE(clipboard.holdsOwnContent(which));
    EXPECT_EQ(output(std::string("wl-paste -n") + (c.primary ? " --primary" : "")),
              "dictated, for a moment");

    clipboard.write(*saved, which);
    EXPECT_EQ(pasted(c.primary), before);
    // Another application's copy takes the selection over.
    ASSERT_EQ(std::system(copy.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return !clipboard.holdsOwnContent(which); }));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DataControl,
    ::testing::Values(ClipboardCase{"Text", "wl-copy 'élan vital — 東京'", false},
                      ClipboardCase{"Binary",
                                    "head -c 70000 /dev/urandom >\"$XDG_RUNTIME_DIR/blob\" && "
                                    "wl-copy -t image/png <\"$XDG_RUNTIME_DIR/blob\"",
                                    false},
                      ClipboardCase{"Primary", "wl-copy --primary 'selected with the mouse'",
                                    true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DataControl, TheTargetsPasteIsReportedAndGoesThroughTheStandardKeymap) {
    testing::VirtualMainLoop loop;
    ThreadWorker worker;
    DataControlClipboard clipboard(loop, worker);
    ASSERT_TRUE(setUp(clipboard));
    std::vector<Selection> requests;
    clipboard.onDataRequested([&](Selection which) { requests.push_back(which); });
    // Typing that needed a keymap of its own went before: the shortcut must still work.
    ASSERT_TRUE(keyboard().typeChunk(u" ß"));
    const std::string before = session.field("entry");
    clipboard.setText(" pasted — whole");
    ASSERT_TRUE(keyboard().pasteShortcut(PasteKeys::controlV));
    for (int i = 0; i < 50 && requests.empty(); ++i)
        loop.waitForPost(std::chrono::milliseconds(100));
    EXPECT_THAT(requests, ::testing::Contains(Selection::clipboard));
    EXPECT_TRUE(eventually([&] { return session.field("entry") == before + " ß pasted — whole"; }))
        << "the entry holds \"" << session.field("entry") << "\"";
}

// The paste's own restore only: no dictation asks for the focus here.
struct PasteOnly final : FocusReading {
    Task<FocusSnapshot> current() override { co_return FocusSnapshot{}; }
};

// A copy of Nelvo's own (the menu's "Copy Last Dictation") made once a paste has landed is what
// stays on the clipboard; the content from before the paste does not come back over it.
TEST(DataControl, ACopyOfNelvosOwnAfterAPasteStays) {
    testing::VirtualMainLoop loop;
    ThreadWorker worker;
    DataControlClipboard clipboard(loop, worker);
    ASSERT_TRUE(setUp(clipboard));
    ASSERT_EQ(std::system("wl-copy 'copied before the paste' >/dev/null 2>&1"), 0);
    ASSERT_TRUE(eventually([&] { return !clipboard.holdsOwnContent(Selection::clipboard); }));
    PasteOnly focus;
    TextInjector injector(loop, focus, keyboard(), clipboard);
    const std::string before = session.field("entry");
    ASSERT_TRUE(awaitOn(loop, injector.pasteViaClipboard(" pasted by Nelvo", true)));
    for (int i = 0; i < 50 && session.field("entry") != before + " pasted by Nelvo"; ++i)
        loop.waitForPost(std::chrono::milliseconds(100));
    ASSERT_EQ(session.field("entry"), before + " pasted by Nelvo");

    Pasteboard& copies = clipboard;
    copies.setText("copied by Nelvo");
    loop.advance(TextInjector::kUntaken + std::chrono::seconds(1));
    EXPECT_EQ(output("wl-paste -n"), "copied by Nelvo");
}

// The window in front, as sway says: for each kind of window, it follows the focus there when
// the window opens, with the process and names the window gives, and back to the target when it
// closes.
struct OtherWindow {
    const char* name;
    const char* command;  // started in the background; its process owns the window
    const char* instance;
    const char* windowClass;
};

class SwayFocus : public ::testing::TestWithParam<OtherWindow> {};

TEST_P(SwayFocus, FollowsTheFocusToANewWindowAndBack) {
    const auto c = GetParam();
    SwayFocusedWindow focus;
    ASSERT_TRUE(focus.start());
    const long target = std::stol(readFile(session.folder + "/target.pid"));
    auto inFront = [&](long pid) {
        return eventually(
            [&] {
                auto window = focus.current();
                return window && window->pid == pid;
            },
            std::chrono::seconds(10));
    };
    ASSERT_TRUE(inFront(target));
    EXPECT_EQ(focus.current()->bundleID, "nelvo-target");

    const long other = std::stol(output(std::string(c.command) + " >/dev/null 2>&1 & echo $!"));
    EXPECT_TRUE(inFront(other)) << c.command;
    if (auto window = focus.current(); window && window->pid == other) {
        EXPECT_EQ(window->instance, c.instance);
        EXPECT_EQ(window->windowClass, c.windowClass);
        EXPECT_EQ(window->bundleID, c.instance);
    }
    ::kill(pid_t(other), SIGTERM);
    EXPECT_TRUE(inFront(target));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SwayFocus,
    ::testing::Values(OtherWindow{"NativeTerminal", "foot sleep 60", "foot", "foot"},
                      OtherWindow{"Xwayland", "xterm -e sleep 60", "xterm", "XTerm"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SwayFocusedWindow, TheFocusedWindowOfATree) {
    struct Case {
        const char* tree;
        std::optional<long> pid;
        const char* bundleID;  // "" for no window
        std::optional<DesktopRect> frame = std::nullopt;
    };
    const Case cases[] = {
        // A native window deep in a split, beside an unfocused one, on a second monitor.
        {R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[
            {"type":"con","nodes":[{"type":"con","pid":7,"app_id":"gedit","focused":false,
             "rect":{"x":1280,"y":0,"width":640,"height":720}},
            {"type":"con","pid":8,"app_id":"org.gnome.Terminal","focused":true,
             "rect":{"x":1920,"y":0,"width":640,"height":720}}]}]}]}]})",
         8, "org.gnome.Terminal", DesktopRect{1920, 0, 640, 720}},
        // A floating Xwayland window: its class and instance, no app_id; a rectangle with no
        // size is no frame.
        {R"({"type":"root","nodes":[{"type":"workspace","nodes":[],"floating_nodes":[
            {"type":"floating_con","pid":9,"app_id":null,"focused":true,
             "rect":{"x":10,"y":10,"width":0,"height":0},
             "window_properties":{"class":"XTerm","instance":"xterm"}}]}]})",
         9, "xterm"},
        // The focus on an empty workspace, and on a split container: no window.
        {R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})",
         std::nullopt, ""},
        {R"({"type":"root","nodes":[{"type":"con","focused":true,"nodes":[
            {"type":"con","pid":3,"app_id":"foot"}]}]})",
         std::nullopt, ""},
        // Not a tree.
        {"[1,2", std::nullopt, ""},
        {R"(["root"])", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto window = SwayFocusedWindow::focusedIn(c.tree);
        if (std::string(c.bundleID).empty()) {
            EXPECT_FALSE(window) << c.tree;
            continue;
        }
        ASSERT_TRUE(window) << c.tree;
        EXPECT_EQ(window->pid, c.pid);
        EXPECT_EQ(window->bundleID, c.bundleID);
        EXPECT_EQ(window->frame, c.frame) << c.tree;
    }
}

}  // namespace
}  // namespace nelvo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* key = std::getenv("WAYLAND_KEY");
    if (!key) {
        std::fprintf(stderr, "set WAYLAND_KEY to the nelvo_wayland_key program\n");
        return 2;
    }
    if (!nelvo::session.start("sway", "nelvo-wayland")) return 1;
    int result = RUN_ALL_TESTS();
    if (!nelvo::session.stop()) result = 1;
    return result;
}
