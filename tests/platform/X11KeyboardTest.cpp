// Keys and typing against a real X server (Xvfb) with a GTK window, started for this program by
// scripts/fixture/desktop.

// clang-format off
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
// clang-format on

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "DesktopTestSupport.h"
#include "core/delivery/CaretLocator.h"
#include "core/delivery/FocusInspector.h"
#include "core/delivery/TextInjector.h"
#include "core/delivery/WorkerFocusReading.h"
#include "core/keys/HotkeyMonitor.h"
#include "fakes/CapturingLogSink.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/atspi/AtspiReader.h"
#include "platform/glib/GLibWorker.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtWorkspace.h"
#include "runtime/ThreadWorker.h"

#include "platform/x11/LinuxAccessibilityTrust.h"
#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "support/Settings.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::ElementsAre;
using Event = KeyboardTap::Event;

std::string folder;

std::string fileText(const std::string& name) {
    return readFile(folder + "/" + name + ".txt");
}

// Key events as a person's keyboard would send them (XTest, but not from Nelvo's typing).
void press(KeySym sym, bool down) {
    Display* d = XOpenDisplay(nullptr);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

std::vector<Event> collect(testing::VirtualMainLoop& loop, std::vector<Event>& events,
                           std::size_t count) {
    for (int i = 0; i < 50 && events.size() < count; ++i)
        loop.waitForPost(std::chrono::milliseconds(100));
    return events;
}

/// A selection that holds nothing and counts writes.
struct NoClipboard final : ClipboardContents {
    Task<std::optional<std::vector<Item>>> items(Selection) override { co_return std::nullopt; }
    void setText(const std::string&, Selection) override { ++writes; }
    void write(const std::vector<Item>&, Selection) override { ++writes; }
    bool holdsOwnContent(Selection) override { return true; }
    std::uint64_t ownWrites(Selection) const override { return std::uint64_t(writes); }
    void onDataRequested(std::function<void(Selection)>) override {}
    int writes = 0;
};

/// Runs `f` on the worker and waits for its result.
template <class F>
auto onThe(Worker& worker, F f) -> decltype(f()) {
    std::promise<decltype(f())> result;
    worker.run([&] { result.set_value(f()); });
    return result.get_future().get();
}

/// The reader on its worker thread, as the application has it, looking at the active window.
struct AccessibilityOnItsThread {
    X11ActiveApplication windows{{}};
    GLibWorker worker;
    AtspiReader reader{
        worker, [this]() -> std::optional<AtspiReader::Window> {
            auto w = windows.activeWindow();
            if (!w) return std::nullopt;
            return AtspiReader::Window{w->pid, w->instance, w->windowClass, w->bundleID};
        }};
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    FocusInspector inspector{reader, settings};
    std::optional<WorkerFocusReading> reading;
    AccessibilityOnItsThread() {
        settings.setUseSurroundingContext(true);
        // Let the worker reach the bus and register for focus events.
        onThe(worker, [] { return 0; });
    }
    WorkerFocusReading& focus(MainLoop& loop) {
        if (!reading) reading.emplace(loop, worker, inspector, settings);
        return *reading;
    }
};

pid_t targetPid() {
    std::ifstream in(folder + "/target.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

/// Tells the target window to bring `field` to the front with the focus, and waits until it has.
void focusTarget(const std::string& field) {
    const std::string command = "focus " + field;
    std::filesystem::remove(folder + "/done.txt");
    std::ofstream(folder + "/command") << command;
    for (int i = 0; i < 50 && fileText("done") != command; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(QtWorkspaceOnX11, DoubleClickIntervalAndTheSoundPanel) {
    QtWorkspace workspace;
    auto interval = workspace.doubleClickInterval();
    EXPECT_GT(interval, std::chrono::milliseconds(0));
    EXPECT_LT(interval, std::chrono::seconds(2));
    // Only a known panel that is installed is ever started.
    auto command = QtWorkspace::soundSettingsCommand();
    if (!command.empty()) {
        EXPECT_THAT(command.front(),
                    ::testing::AnyOf("gnome-control-center", "systemsettings", "pavucontrol"));
    }
}

TEST(X11ActiveApplication, TheTargetByItsClassAndItsDesktopEntry) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "applications");
    testing::writeFile(dir / "applications" / "nelvo-target.desktop",
                       "[Desktop Entry]\nType=Application\nName=Nelvo Target\n\n"
                       "[Desktop Action window]\nName=New Window\n");
    X11ActiveApplication app({dir / "elsewhere", dir / "applications"});
    auto front = app.current();
    EXPECT_EQ(front.bundleID, "nelvo-target");
    EXPECT_EQ(front.name, "Nelvo Target");
    // Without a desktop entry, the window class names it.
    X11ActiveApplication bare({dir / "elsewhere"});
    EXPECT_EQ(bare.current().name, "Nelvo-target");
}

TEST(LinuxTrust, AskingTurnsTheAccessibilityBusOn) {
    LinuxAccessibilityTrust trust;
    EXPECT_TRUE(trust.request());
    EXPECT_EQ(LinuxAccessibilityTrust::busEnabled(), true);
    EXPECT_TRUE(trust.isTrusted());
}

TEST(X11Keyboard, TheTriggerAndEscapeArriveAsTriples) {
    testing::VirtualMainLoop loop;
    X11KeyboardTap tap(loop);
    LinuxAccessibilityTrust().request();
    ASSERT_TRUE(tap.isTrusted());
    std::vector<Event> events;
    ASSERT_TRUE(tap.install([&](const Event& e) {
        events.push_back(e);
        return false;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    press(XK_Alt_R, true);
    press(XK_Alt_R, false);
    press(XK_Escape, true);
    press(XK_Escape, false);
    collect(loop, events, 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, KeyboardTap::EventType::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 61);
    EXPECT_EQ(events[0].flags, 0x80000u);
    EXPECT_EQ(events[1].keyCode, 61);
    EXPECT_EQ(events[1].flags, 0u);
    EXPECT_EQ(events[2].type, KeyboardTap::EventType::keyDown);
    EXPECT_EQ(events[2].keyCode, 53);
}

void stroke(KeySym sym) {
    press(sym, true);
    press(sym, false);
}

void clearEntry() {
    press(XK_Control_L, true);
    stroke(XK_a);
    press(XK_Control_L, false);
    stroke(XK_BackSpace);
    for (int i = 0; i < 50 && !fileText("entry").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Another client, told of every change of the keymap.
Display* keymapWatcher(int& xkbEvent) {
    Display* d = XOpenDisplay(nullptr);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!d || !XkbQueryExtension(d, &opcode, &xkbEvent, &error, &major, &minor)) return nullptr;
    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    return d;
}

// Keymap changes the watcher was told of since the last call.
int mappingNotices(Display* watcher, int xkbEvent) {
    XSync(watcher, False);
    int count = 0;
    while (XPending(watcher)) {
        XEvent event;
        XNextEvent(watcher, &event);
        if (event.type == xkbEvent &&
            reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbMapNotify) {
            ++count;
        }
    }
    return count;
}

TEST(X11Keyboard, TypingArrivesExactlyAndIsNotSeenAsKeys) {
    testing::VirtualMainLoop loop;
    X11KeyboardTap tap(loop);
    std::vector<Event> events;
    ASSERT_TRUE(tap.install([&](const Event& e) {
        events.push_back(e);
        return false;
    }));
    XTestKeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    struct NoFocus final : FocusReading {
        Task<FocusSnapshot> current() override { co_return FocusSnapshot{}; }
    } focus;
    NoClipboard clipboard;
    TextInjector injector(loop, focus, keys, clipboard);
    int xkbEvent = 0;
    Display* watcher = keymapWatcher(xkbEvent);
    ASSERT_NE(watcher, nullptr);

    struct Case {
        std::string text;
        bool capsLock;
        int germanGroup;     // 0: the US layout alone; 1: US and German, the German one in use
        bool onTheKeyboard;  // every character has a key on the layout in use
    };
    const Case cases[] = {
        {"¿Qué tal? ñ — é 😀", false, 0, false},
        {"Send it to Ana at 9:30, OK? (yes/no) \"quoted\" ~ 100% <b> {x} | $5 & #1", false, 0,
         true},
        {"Send it to Ana at 9:30, OK? Ñ", true, 0, false},
        {"Zürich und Maß, ÄÖÜ yz", false, 1, true},
        {"Zürich @ 5 €", false, 1, false},  // @ and € are AltGr keys there
    };
    struct Layout {
        Display* d = XOpenDisplay(nullptr);
        void use(bool german) {
            ASSERT_EQ(std::system(german ? "setxkbmap -layout us,de" : "setxkbmap -layout us"), 0);
            XkbLockGroup(d, XkbUseCoreKbd, german ? 1 : 0);
            XSync(d, False);
        }
        ~Layout() {
            use(false);
            XCloseDisplay(d);
        }
    } layout;
    // What the layout's change and Caps Lock gave the tap has all arrived once it has been quiet
    // for 300 ms (a loaded X server sends it late).
    auto quiet = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto changed = std::chrono::steady_clock::now();
        for (std::size_t seen = events.size();
             std::chrono::steady_clock::now() < until &&
             std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(300);) {
            loop.waitForPost(std::chrono::milliseconds(50));
            if (events.size() != seen) {
                seen = events.size();
                changed = std::chrono::steady_clock::now();
            }
        }
    };
    auto described = [&] {
        std::string out;
        for (const auto& e : events) {
            out += " (" + std::to_string(int(e.type)) + ", " + std::to_string(e.keyCode) + ", " +
                   std::to_string(e.flags) + ")";
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.capsLock ? " (Caps Lock on)" : ""));
        layout.use(c.germanGroup == 1);
        clearEntry();
        ASSERT_EQ(fileText("entry"), "");
        if (c.capsLock) stroke(XK_Caps_Lock);
        quiet();
        events.clear();
        mappingNotices(watcher, xkbEvent);

        ASSERT_TRUE(injector.typeUnicode(c.text));
        for (int i = 0; i < 50 && fileText("entry") != c.text; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(fileText("entry"), c.text);
        const int notices = mappingNotices(watcher, xkbEvent);
        if (c.onTheKeyboard)
            EXPECT_EQ(notices, 0) << "the keymap changed for characters it already has";
        else
            EXPECT_GT(notices, 0);
        loop.waitForPost(std::chrono::milliseconds(300));
        EXPECT_TRUE(events.empty()) << "the tap saw (type, key code, flags):" << described();
        if (c.capsLock) stroke(XK_Caps_Lock);
    }
    // Another XTest client's trigger right after the typing (a remote desktop's, a test's) is a
    // person's press: only the keys Nelvo typed are its own.
    quiet();
    events.clear();
    ASSERT_TRUE(injector.typeUnicode("ok"));
    press(XK_Alt_R, true);
    press(XK_Alt_R, false);
    collect(loop, events, 2);
    ASSERT_EQ(events.size(), 2u) << "the tap saw (type, key code, flags):" << described();
    EXPECT_EQ(events[0].keyCode, 61);
    EXPECT_EQ(events[0].flags, 0x80000u);
    EXPECT_EQ(events[1].keyCode, 61);
    EXPECT_EQ(events[1].flags, 0u);
    XCloseDisplay(watcher);
}

TEST(AtspiFocus, ReadsTheEntryAndRefusesThePasswordField) {
    testing::VirtualMainLoop loop;
    XTestKeySynthesizer keys;
    AccessibilityOnItsThread a11y;
    ASSERT_TRUE(a11y.reader.isAvailable());
    NoClipboard clipboard;
    TextInjector injector(loop, a11y.focus(loop), keys, clipboard);

    const std::string text = "please call Ana about the report";
    ASSERT_TRUE(injector.typeUnicode(text));
    for (int i = 0; i < 50 && fileText("entry").find(text) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto snapshot = awaitOn(loop, a11y.focus(loop).current());
    EXPECT_TRUE(snapshot.isConfirmed);
    EXPECT_FALSE(snapshot.isSecure);
    EXPECT_EQ(snapshot.bundleID, "nelvo-target");
    EXPECT_EQ(snapshot.terminal, std::nullopt);
    EXPECT_EQ(snapshot.preceding,
              (FocusSnapshot::Preceding{FocusSnapshot::Preceding::Kind::character, "t"}));
    ASSERT_TRUE(snapshot.surroundingText.has_value());
    EXPECT_THAT(*snapshot.surroundingText, ::testing::EndsWith(text));

    // The caret lies inside the entry, in bottom-left coordinates of the 1280 × 800 screen.
    CaretLocator caret(loop, a11y.worker, a11y.reader, [] {
        return CaretLocator::Desktop{800, {{0, 0, 1280, 800}}};
    });
    bool found = false;
    caret.lookUp([&] { found = true; });
    for (int i = 0; i < 50 && !found; ++i) loop.waitForPost(std::chrono::milliseconds(100));
    ASSERT_TRUE(found);
    auto point = caret.caret();
    ASSERT_TRUE(point.has_value());
    auto box = onThe(a11y.worker, [&] {
        auto element = a11y.reader.focusedElement();
        return element ? a11y.reader.elementBounds(*element) : std::nullopt;
    });
    ASSERT_TRUE(box.has_value());
    EXPECT_GE(point->x, box->x);
    EXPECT_LE(point->x, box->x + box->width);
    EXPECT_GE(800 - point->y, box->y);
    EXPECT_LE(800 - point->y, box->y + box->height + 1);
    // The active window's frame, which says the monitor the pill goes on, holds the caret; the
    // pointer is somewhere on the screen.
    auto frame = onThe(a11y.worker, [&] {
        auto window = a11y.windows.activeWindow();
        return window ? window->frame : std::nullopt;
    });
    ASSERT_TRUE(frame.has_value());
    EXPECT_GE(point->x, frame->x);
    EXPECT_LE(point->x, frame->x + frame->width);
    EXPECT_GE(800 - point->y, frame->y);
    EXPECT_LE(800 - point->y, frame->y + frame->height);
    EXPECT_LT(frame->width, 1280);  // the window's, not the root's
    auto pointer = onThe(a11y.worker, [&] { return a11y.windows.pointer(); });
    ASSERT_TRUE(pointer.has_value());
    EXPECT_TRUE(pointer->x >= 0 && pointer->x < 1280 && pointer->y >= 0 && pointer->y < 800);

    press(XK_Tab, true);  // to the password entry
    press(XK_Tab, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto secure = awaitOn(loop, a11y.focus(loop).current());
    EXPECT_TRUE(secure.isSecure);
    EXPECT_EQ(secure.surroundingText, std::nullopt);
    auto outcome = awaitOn(loop, injector.inject("hunter2", false, false));
    EXPECT_EQ(outcome, DeliveryOutcome::refused("Password field"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fileText("password"), "");
    EXPECT_EQ(clipboard.writes, 0);
}

TEST(AtspiFocus, NelvosOwnWindowIsNeverAsked) {
    // This process is on the accessibility bus as Nelvo is; with its own window in front, the
    // reader answers at once without a call to itself (which could not be answered while the
    // main thread waits here).
    AccessibilityOnItsThread a11y;
    QRasterWindow own;
    own.resize(200, 100);
    own.show();
    own.requestActivate();
    X11ActiveApplication windows({});
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        auto active = windows.activeWindow();
        if (active && active->pid == ::getpid()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(windows.activeWindow()->pid, ::getpid());
    EXPECT_EQ(onThe(a11y.worker, [&] { return a11y.reader.focusedElement(); }), nullptr);
    own.hide();
    own.destroy();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(AtspiFocus, AFrozenApplicationCostsOneTimeOut) {
    testing::CapturedLog log;
    QtMainLoop loop;
    AccessibilityOnItsThread a11y;
    // The target is focused, then stops answering (as a hung application does).
    focusTarget("entry");
    ASSERT_TRUE(onThe(a11y.worker, [&] { return a11y.reader.focusedElement() != nullptr; }));
    struct Frozen {
        pid_t pid = targetPid();
        Frozen() { ::kill(pid, SIGSTOP); }
        ~Frozen() { ::kill(pid, SIGCONT); }
    };
    std::optional<Frozen> frozen(std::in_place);
    auto first = awaitOn(loop, a11y.focus(loop).current());
    auto second = awaitOn(loop, a11y.focus(loop).current());
    frozen.reset();
    // Delivered blind rather than waited for; the second look did not ask the frozen
    // application again.
    EXPECT_FALSE(first.isConfirmed);
    EXPECT_TRUE(first.isEditable);
    EXPECT_FALSE(second.isConfirmed);
    const auto lines = log.texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "accessibility: an application did not answer in time — left alone "
                         "for a while"),
              1);
}

TEST(X11SelectionReader, AnotherApplicationsClipboardEveryTypeOrNoneWhenItIsFrozen) {
    // xclip holds the clipboard with HTML (and its large text on the primary selection) until it
    // is taken or stopped.
    const std::string html = "<p>what was <b>there</b></p>";
    const std::string large(400000, 'x');
    testing::writeFile(folder + "/clip.html", html);
    testing::writeFile(folder + "/large.txt", large);
    auto hold = [](const std::string& args) {
        const std::string pidFile = folder + "/xclip.pid";
        std::system(("xclip -quiet " + args + " >/dev/null 2>&1 & echo $! >" + pidFile).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ifstream in(pidFile);
        pid_t pid = 0;
        in >> pid;
        return pid;
    };
    const pid_t clip = hold("-selection clipboard -t text/html -i " + folder + "/clip.html");
    const pid_t primary = hold("-selection primary -i " + folder + "/large.txt");
    X11SelectionReader reader;
    using Selection = ClipboardContents::Selection;
    auto find = [](const std::vector<ClipboardContents::Item>& items, const std::string& type) {
        for (const auto& item : items) {
            for (const auto& [t, d] : item.types) {
                if (t == type) return d;
            }
        }
        return std::string("<missing>");
    };
    auto clipboard = reader.read(Selection::clipboard, std::chrono::milliseconds(2000));
    ASSERT_TRUE(clipboard.has_value());
    EXPECT_EQ(find(*clipboard, "text/html"), html);
    EXPECT_EQ(find(*clipboard, "TARGETS"), "<missing>");  // bookkeeping, not content
    auto selected = reader.read(Selection::primary, std::chrono::milliseconds(5000));
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(find(*selected, "UTF8_STRING"), large);

    // An owner that stopped answering: nothing read, in the time given.
    ::kill(clip, SIGSTOP);
    EXPECT_EQ(reader.read(Selection::clipboard, std::chrono::milliseconds(300)), std::nullopt);
    ::kill(clip, SIGCONT);
    ::kill(clip, SIGTERM);
    ::kill(primary, SIGTERM);
}

// What another X client pastes from the clipboard in `type`: xclip asks from a process of its
// own while this one serves the clipboard.
std::string pastedElsewhere(const std::string& type) {
    auto asked = std::async(std::launch::async, [type] {
        std::string out;
        const std::string command = "xclip -o -selection clipboard -t '" + type + "' 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    });
    while (asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return asked.get();
}

TEST(QtClipboardPaste, ALongTextIsPastedAndTheClipboardComesBack) {
    QtMainLoop loop;
    XTestKeySynthesizer keys;
    AccessibilityOnItsThread a11y;
    X11SelectionReader selections;
    ThreadWorker clipboardWorker;
    QtClipboard clipboard(loop, clipboardWorker, [&](auto which) {
        return selections.read(which, std::chrono::milliseconds(1000));
    });
    TextInjector injector(loop, a11y.focus(loop), keys, clipboard);
    focusTarget("view");
    auto pump = [](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };

    pump(300);
    ASSERT_EQ(onThe(a11y.worker,
                    [&] {
                        auto element = a11y.reader.focusedElement();
                        return element ? a11y.reader.role(*element) : std::nullopt;
                    }),
              "AXTextArea");

    auto* before = new QMimeData();
    before->setData("text/plain", "what was there");
    before->setData("text/html", "<b>what was there</b>");
    QGuiApplication::clipboard()->setMimeData(before);
    pump(100);

    std::string text;
    for (int line = 0; line < 3; ++line)
        text += std::string(39, char('a' + line)) + "\n";  // 120 units
    ASSERT_TRUE(awaitOn(loop, injector.pasteViaClipboard(text, true)));
    for (int i = 0; i < 50 && fileText("view") != text; ++i) pump(50);
    EXPECT_EQ(fileText("view"), text);
    std::vector<std::pair<std::string, std::string>> types;
    auto find = [&](const std::string& type) {
        for (auto& [t, d] : types) {
            if (t == type) return d;
        }
        return std::string("<missing>");
    };
    // Back a short while after the target's last request for the pasted text.
    for (int i = 0; i < 30 && find("text/plain") != "what was there"; ++i) {
        pump(100);
        auto items = awaitOn(loop, clipboard.items(ClipboardContents::Selection::clipboard));
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1u);
        types = items->front().types;
    }
    EXPECT_EQ(find("text/plain"), "what was there");
    EXPECT_EQ(find("text/html"), "<b>what was there</b>");

    // Copied by Nelvo (the menu's "Copy Last Dictation") once the next paste has landed: the
    // copy is what stays, and other applications paste it.
    const std::string more = std::string(90, 'd');
    ASSERT_TRUE(awaitOn(loop, injector.pasteViaClipboard(more, true)));
    for (int i = 0; i < 50 && fileText("view") != text + more; ++i) pump(50);
    ASSERT_EQ(fileText("view"), text + more);
    Pasteboard& copies = clipboard;
    copies.setText("copied by Nelvo");
    pump(
        int(std::chrono::duration_cast<std::chrono::milliseconds>(TextInjector::kUntaken).count()) +
        500);
    EXPECT_EQ(pastedElsewhere("UTF8_STRING"), "copied by Nelvo");
}

TEST(QtClipboardPaste, WhatIsPutBackIsServedInEveryTextTypeItWasReadIn) {
    // Another application's text, read as Nelvo reads it before a paste: X's own text types, with
    // no "text/plain" among them. Put back, every X client asking for one of them gets the text.
    const std::string text = "from another application — grüße";
    testing::writeFile(folder + "/other.txt", text);
    std::system(("xclip -quiet -selection clipboard -i " + folder +
                 "/other.txt >/dev/null 2>&1 & echo $! >" + folder + "/other.pid")
                    .c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QtMainLoop loop;
    X11SelectionReader selections;
    ThreadWorker clipboardWorker;
    QtClipboard clipboard(loop, clipboardWorker, [&](auto which) {
        return selections.read(which, std::chrono::milliseconds(1000));
    });
    auto items = awaitOn(loop, clipboard.items(ClipboardContents::Selection::clipboard));
    ASSERT_TRUE(items.has_value());
    clipboard.write(*items, ClipboardContents::Selection::clipboard);
    for (const char* type : {"UTF8_STRING", "text/plain"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(pastedElsewhere(type), text);
    }
}

// MARK: The trigger key

// A key event by X key code, as a person's keyboard would send it.
void pressCode(unsigned code, bool down) {
    Display* d = XOpenDisplay(nullptr);
    XTestFakeKeyEvent(d, code, down, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

std::string describe(const Event& e) {
    std::ostringstream s;
    if (e.type == KeyboardTap::EventType::keyDown)
        s << "down " << e.keyCode;
    else
        s << "flags " << e.keyCode << " 0x" << std::hex << e.flags;
    return s.str();
}

// The events up to and including Escape's key-down, which the test sends last as a marker.
std::vector<std::string> eventsUpToEscape(testing::VirtualMainLoop& loop,
                                          const std::vector<Event>& events) {
    auto escape = [&] {
        return std::any_of(events.begin(), events.end(), [](const Event& e) {
            return e.type == KeyboardTap::EventType::keyDown && e.keyCode == 53;
        });
    };
    for (int i = 0; i < 50 && !escape(); ++i) loop.waitForPost(std::chrono::milliseconds(100));
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

/// A tap on a loop of its own that keeps what reaches its handler.
struct RecordingTap {
    testing::VirtualMainLoop loop;
    X11KeyboardTap tap{loop};
    std::vector<Event> events;
    bool install() {
        return tap.install([this](const Event& e) {
            events.push_back(e);
            return false;
        });
    }
    std::vector<std::string> upToEscape() { return eventsUpToEscape(loop, events); }
};

void setAccessibilityBus(bool enabled) {
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_open_user(&bus), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_set_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                      "IsEnabled", &error, "b", enabled ? 1 : 0);
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    ASSERT_GE(r, 0);
    ASSERT_EQ(LinuxAccessibilityTrust::busEnabled(), enabled);
}

TEST(X11Keyboard, TheHotkeysTrustIsThePermissionsBlocks) {
    testing::VirtualMainLoop loop;
    X11KeyboardTap tap(loop);
    LinuxAccessibilityTrust trust;
    for (bool bus : {false, true}) {
        SCOPED_TRACE(bus ? "accessibility bus on" : "accessibility bus off");
        setAccessibilityBus(bus);
        EXPECT_EQ(trust.isTrusted(), bus);
        EXPECT_EQ(tap.isTrusted(), trust.isTrusted());
    }
}

TEST(X11Keyboard, KeysAreKnownByTheirKeyCodeWhateverTheLayoutPutsOnThem) {
    // The keymap of an X server: its rules, layouts and options, and one spare key code bound to
    // XF86Fn (as a keyboard that reports fn has it).
    struct Keymap {
        Display* d = XOpenDisplay(nullptr);
        KeyCode fnKey = 0;
        void use(const std::string& setxkbmap, bool fn) {
            ASSERT_EQ(std::system(("setxkbmap -option '' " + setxkbmap).c_str()), 0);
            if (!fn) return;
            int low = 0, high = 0, perCode = 0;
            XDisplayKeycodes(d, &low, &high);
            KeySym* map =
                XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
            for (int k = high; k >= low && fnKey == 0; --k) {
                if (map[(k - low) * perCode] == NoSymbol) fnKey = static_cast<KeyCode>(k);
            }
            XFree(map);
            ASSERT_NE(fnKey, 0);
            KeySym fnSym[] = {0x100811D0UL};
            XChangeKeyboardMapping(d, fnKey, 1, fnSym, 1);
            XSync(d, False);
        }
        ~Keymap() {
            (void)std::system("setxkbmap -layout us -option ''");
            XCloseDisplay(d);
        }
    } keymap;

    struct Case {
        std::string setxkbmap;
        unsigned key;  // X key code; 0 for the key bound to XF86Fn
        std::vector<std::string> events;
    };
    const std::vector<std::string> rightAlt{"flags 61 0x80000", "flags 61 0x0"};
    const Case cases[] = {
        {"-layout us", 108, rightAlt},
        {"-layout es", 108, rightAlt},  // ISO_Level3_Shift there
        {"-layout us -option compose:ralt", 108, rightAlt},
        {"-layout us,ru -option grp:toggle", 108, rightAlt},
        {"-layout us -option lv3:caps_switch", 66, {}},  // another key as ISO_Level3_Shift
        {"-layout us -option lv3:caps_switch", 108, rightAlt},
        {"-layout us", 134, {"flags 54 0x100000", "flags 54 0x0"}},
        {"-layout us", 105, {"flags 62 0x40000", "flags 62 0x0"}},
        {"-layout us", 62, {"flags 60 0x20000", "flags 60 0x0"}},
        {"-layout us", 64, {"flags 58 0x80000", "flags 58 0x0"}},
        {"-layout us", 0, {"flags 63 0x800000", "flags 63 0x0"}},
    };
    for (const auto& c : cases) {
        const bool fn = c.key == 0;
        SCOPED_TRACE(c.setxkbmap + ", key code " + (fn ? "XF86Fn" : std::to_string(c.key)));
        keymap.use(c.setxkbmap, fn);
        const unsigned key = fn ? keymap.fnKey : c.key;
        RecordingTap recording;
        ASSERT_TRUE(recording.install());
        pressCode(key, true);
        pressCode(key, false);
        pressCode(9, true);
        pressCode(9, false);
        auto expected = c.events;
        expected.emplace_back("down 53");
        EXPECT_THAT(recording.upToEscape(), ::testing::ElementsAreArray(expected));
        recording.tap.uninstall();
        if (fn) {
            KeySym none[] = {NoSymbol};
            XChangeKeyboardMapping(keymap.d, keymap.fnKey, 1, none, 1);
            XSync(keymap.d, False);
            keymap.fnKey = 0;
        }
    }
}

TEST(X11Keyboard, TheReleaseArrivesWhileAnotherClientGrabsTheKeyboard) {
    RecordingTap recording;
    ASSERT_TRUE(recording.install());
    pressCode(105, true);
    collect(recording.loop, recording.events, 1);
    ASSERT_EQ(recording.events.size(), 1u);
    // A menu opens in another application, and takes the keyboard.
    Display* menu = XOpenDisplay(nullptr);
    ASSERT_EQ(XGrabKeyboard(menu, DefaultRootWindow(menu), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime),
              GrabSuccess);
    XSync(menu, False);
    pressCode(105, false);
    pressCode(9, true);
    pressCode(9, false);
    auto seen = recording.upToEscape();
    XUngrabKeyboard(menu, CurrentTime);
    XCloseDisplay(menu);
    EXPECT_THAT(seen, ElementsAre("flags 62 0x40000", "flags 62 0x0", "down 53"));
}

// Another client's window that holds the keyboard while it is shown, as a menu or a screenshot
// tool does: an override-redirect window of a connection of its own, grabbed on itself.
struct GrabbingWindow {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;
    GrabbingWindow() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window =
            XCreateWindow(display, DefaultRootWindow(display), 10, 10, 120, 80, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XSelectInput(display, window, KeyPressMask);
        XMapRaised(display, window);
        XSync(display, False);
        for (int i = 0; i < 50; ++i) {
            if (XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                GrabSuccess) {
                grabbed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // not mapped yet
        }
        XSync(display, False);
    }
    void letGo() {
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
    }
    /// Key presses that reached the window.
    int keysReceived() {
        int count = 0;
        XEvent e;
        while (XCheckWindowEvent(display, window, KeyPressMask, &e)) ++count;
        return count;
    }
    ~GrabbingWindow() { XCloseDisplay(display); }
    bool grabbed = false;
};

TEST(X11Keyboard, NothingIsTypedIntoAnotherClientsKeyboardGrab) {
    QtMainLoop loop;
    XTestKeySynthesizer keys;
    AccessibilityOnItsThread a11y;
    NoClipboard clipboard;
    TextInjector injector(loop, a11y.focus(loop), keys, clipboard);
    focusTarget("entry");
    const auto entryBefore = fileText("entry");
    ASSERT_FALSE(keys.keyboardHeldElsewhere());

    {
        // Held for longer than the delivery waits: nothing typed anywhere, the text is left for
        // the user to paste.
        GrabbingWindow menu;
        ASSERT_TRUE(menu.grabbed);
        ASSERT_TRUE(
            spinUntil([&] { return keys.keyboardHeldElsewhere(); }, std::chrono::seconds(5)));
        auto outcome = awaitOn(loop, injector.inject("held elsewhere", false, false));
        EXPECT_EQ(outcome.kind, DeliveryOutcome::Kind::notDelivered);
        EXPECT_THAT(outcome.reason, ::testing::HasSubstr("holds the keyboard"));
        EXPECT_EQ(menu.keysReceived(), 0);
        EXPECT_EQ(fileText("entry"), entryBefore);
        menu.letGo();
        EXPECT_TRUE(
            spinUntil([&] { return !keys.keyboardHeldElsewhere(); }, std::chrono::seconds(5)));
    }
    {
        // Let go half a second into the delivery: typed into the field, none of it into the menu.
        GrabbingWindow menu;
        ASSERT_TRUE(menu.grabbed);
        ASSERT_TRUE(
            spinUntil([&] { return keys.keyboardHeldElsewhere(); }, std::chrono::seconds(5)));
        QTimer::singleShot(500, [&] { menu.letGo(); });
        auto outcome = awaitOn(loop, injector.inject("after the menu", false, false));
        EXPECT_EQ(outcome, DeliveryOutcome::delivered("keystroke"));
        EXPECT_TRUE(
            spinUntil([&] { return fileText("entry").find("after the menu") != std::string::npos; },
                      std::chrono::seconds(5)))
            << fileText("entry");
        EXPECT_EQ(menu.keysReceived(), 0);
    }
    // A grab on the focused window itself (a virtual machine viewer's) leaves the keys to it.
    Display* own = XOpenDisplay(nullptr);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(own, &focused, &revert);
    ASSERT_EQ(XGrabKeyboard(own, focused, True, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(own, False);
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(keys.keyboardHeldElsewhere());
    XUngrabKeyboard(own, CurrentTime);
    XCloseDisplay(own);
}

TEST(X11Keyboard, QueuedEventsDieWithTheirInstallation) {
    testing::VirtualMainLoop loop;
    X11KeyboardTap tap(loop);
    std::vector<Event> first, second;
    // Asking to drop the events, as with suppression on: the tap answers that it cannot.
    ASSERT_TRUE(tap.install([&](const Event& e) {
        first.push_back(e);
        return true;
    }));
    pressCode(105, true);
    pressCode(105, false);
    for (int i = 0; i < 50 && loop.pendingCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(loop.pendingCount(), 2u);
    // Re-armed (the trigger changed) before the main loop got to them.
    tap.uninstall();
    ASSERT_TRUE(tap.install([&](const Event& e) {
        second.push_back(e);
        return true;
    }));
    loop.runUntilIdle();
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    pressCode(9, true);
    pressCode(9, false);
    EXPECT_THAT(eventsUpToEscape(loop, second), ElementsAre("down 53"));
    EXPECT_TRUE(first.empty());
}

// A lone Alt opens the application's menu bar, a lone Super the desktop's overview.
TEST(X11Keyboard, AnAltOrSuperTriggerIsNeverAlone) {
    struct Case {
        HotkeyTrigger trigger;
        unsigned key;
        bool anotherKeyInBetween;  // what the application sees between the key's press and release
    };
    const Case cases[] = {
        {HotkeyTrigger::rightOption, 108, true},   {HotkeyTrigger::rightCommand, 134, true},
        {HotkeyTrigger::rightControl, 108, false},  // an Alt that is not the trigger is left alone
        {HotkeyTrigger::rightControl, 134, false}, {HotkeyTrigger::rightControl, 105, false},
    };
    LinuxAccessibilityTrust().request();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(label(c.trigger)) + " held, key code " + std::to_string(c.key));
        std::filesystem::remove(folder + "/menubar-ready.txt");
        const pid_t window = ::fork();
        if (window == 0) {
            const std::string script = std::string(NELVO_SOURCE_DIR) + "/tests/platform/menubar.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), nullptr);
            ::_exit(127);
        }
        struct Closing {
            pid_t pid;
            ~Closing() {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        } closing{window};
        for (int i = 0; i < 100 && fileText("menubar-ready") != "yes"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(fileText("menubar-ready"), "yes");

        testing::VirtualMainLoop loop;
        Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
        settings.setTrigger(c.trigger);
        X11KeyboardTap tap(loop);
        HotkeyMonitor monitor(loop, settings, tap);
        monitor.setCallbacks([] {}, [] {}, [] {});
        monitor.start();
        ASSERT_TRUE(monitor.isArmed());
        pressCode(c.key, true);
        // Held until the tap has passed the press on, as a person's hold is.
        ASSERT_TRUE(loop.waitForPost(std::chrono::seconds(5)));
        pressCode(c.key, false);
        pressCode(9, true);
        pressCode(9, false);

        std::vector<std::string> lines;
        for (int i = 0; i < 50; ++i) {
            std::istringstream text(fileText("menubar-keys"));
            lines.clear();
            for (std::string line; std::getline(text, line);) lines.push_back(line);
            if (std::find(lines.begin(), lines.end(), "release Escape") != lines.end()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_THAT(lines, ::testing::Contains("release Escape"));
        const auto down = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("press ") && l != "press Escape";
        });
        ASSERT_NE(down, lines.end());
        const auto up = std::find(down, lines.end(), "release" + down->substr(5));
        ASSERT_NE(up, lines.end()) << *down;
        const bool between =
            std::any_of(down + 1, up, [](const std::string& l) { return l.starts_with("press "); });
        EXPECT_EQ(between, c.anotherKeyInBetween) << ::testing::PrintToString(lines);
    }
    focusTarget("entry");
}

}  // namespace
}  // namespace nelvo

#if defined(__SANITIZE_ADDRESS__)
// A queued call that reaches into the locals of a thread that has finished shows up as a use after
// return, not as a quiet write to a stack that is gone.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=1";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // As in the application: GLib's default context belongs to the accessibility worker, and
    // this process's own windows are on the bus.
    ::setenv("QT_NO_GLIB", "1", 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    char pattern[] = "/tmp/nelvo-desktop-XXXXXX";
    nelvo::folder = ::mkdtemp(pattern);
    // The first display number that no X server holds.
    int number = 90;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    std::string display = ":" + std::to_string(number);
    std::string fixture = std::string(NELVO_SOURCE_DIR) + "/scripts/fixture/desktop";
    if (std::system((fixture + " start " + nelvo::folder + " " + display).c_str()) != 0) {
        std::fprintf(stderr, "the desktop fixture did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", nelvo::folder.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nelvo::folder + "/bus").c_str(), 1);
    int result = 0;
    {
        // Gone before the X server it is connected to.
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (std::system((fixture + " stop " + nelvo::folder).c_str()) != 0) result = 1;
    // The session bus may still be removing its socket: what it leaves goes with the folder.
    std::error_code ignored;
    std::filesystem::remove_all(nelvo::folder, ignored);
    return result;
}
