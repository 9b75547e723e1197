// The evdev tap and the uinput keyboard against a real kernel: run inside the test virtual machine
// (tests/vm), as root, where /dev/uinput and the event devices are the kernel's own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/evdev/EvdevKeyboardTap.h"
#include "platform/evdev/UinputKeySynthesizer.h"
#include "runtime/BlockingMainLoop.h"
#include "support/Log.h"

namespace nelvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Event = KeyboardTap::Event;
using Type = KeyboardTap::EventType;
using namespace std::chrono_literals;

// The event node of a uinput device, from its sysname.
std::string eventNode(const std::string& sysname) {
    const auto folder = std::filesystem::path("/sys/devices/virtual/input") / sysname;
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            const auto node = "/dev/input/" + name;
            if (name.rfind("event", 0) == 0 && ::access(node.c_str(), R_OK) == 0) return node;
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

/// A keyboard of the test's own, as a person's keyboard would be to the tap.
class TestKeyboard {
  public:
    explicit TestKeyboard(const std::string& name) {
        fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        ::ioctl(fd_, UI_SET_EVBIT, EV_KEY);
        ::ioctl(fd_, UI_SET_EVBIT, EV_SYN);
        for (int k = KEY_ESC; k <= KEY_MICMUTE; ++k) ::ioctl(fd_, UI_SET_KEYBIT, k);
        uinput_setup setup{};
        setup.id.bustype = BUS_USB;
        setup.id.vendor = 0x1234;
        setup.id.product = 0x5678;
        std::strncpy(setup.name, name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
        EXPECT_EQ(::ioctl(fd_, UI_DEV_SETUP, &setup), 0);
        EXPECT_EQ(::ioctl(fd_, UI_DEV_CREATE), 0);
        char sysname[64] = {};
        ::ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname);
        node = eventNode(sysname);
        EXPECT_FALSE(node.empty()) << name;
    }
    ~TestKeyboard() { unplug(); }
    void key(std::uint16_t code, int value) {
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = code;
        events[0].value = value;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        ASSERT_EQ(::write(fd_, events, sizeof events), static_cast<ssize_t>(sizeof events));
    }
    void unplug() {
        if (fd_ < 0) return;
        ::ioctl(fd_, UI_DEV_DESTROY);
        ::close(fd_);
        fd_ = -1;
    }
    std::string node;

  private:
    int fd_ = -1;
};

/// Reads the key events of one device node, as a compositor does.
class KeyReader {
  public:
    explicit KeyReader(const std::string& node) {
        fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << node << ": " << std::strerror(errno);
        EXPECT_EQ(libevdev_new_from_fd(fd_, &device_), 0);
    }
    ~KeyReader() {
        if (device_) libevdev_free(device_);
        if (fd_ >= 0) ::close(fd_);
    }
    struct Key {
        std::string text;  // "+KEY_A" for a press, "-KEY_A" for a release
        timeval time;
    };
    /// Reads until `count` key events came (or `limit` passed); a lost event fails the test.
    std::vector<Key> read(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::vector<Key> keys;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (keys.size() < count && std::chrono::steady_clock::now() < until) {
            input_event ev{};
            const int rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == -EAGAIN) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                ADD_FAILURE() << "the kernel dropped events";
                break;
            }
            if (rc < 0) break;
            if (ev.type != EV_KEY || ev.value == 2) continue;
            keys.push_back({(ev.value ? "+" : "-") +
                                std::string(libevdev_event_code_get_name(EV_KEY, ev.code)),
                            ev.time});
        }
        return keys;
    }
    static std::string join(const std::vector<Key>& keys) {
        std::string text;
        for (const auto& k : keys) text += (text.empty() ? "" : " ") + k.text;
        return text;
    }

  private:
    int fd_ = -1;
    libevdev* device_ = nullptr;
};

std::size_t words(const std::string& text) {
    std::istringstream in(text);
    return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(in),
                                                  std::istream_iterator<std::string>()));
}

/// The log lines the adapters write, for waiting until the tap reads a keyboard.
class LogLines final : public LogSink {
  public:
    void write(LogLevel, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }
    bool has(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class VmTest : public ::testing::Test {
  protected:
    std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
    Log::Registration registration{log};
    BlockingMainLoop loop;
    std::vector<Event> events;

    // Runs the loop until `done` (or `limit` passed).
    bool runUntil(const std::function<bool()>& done, Duration limit = 10s) {
        bool late = false;
        auto timer = loop.postAfter(limit, [&late] { late = true; });
        loop.runUntil([&] { return late || done(); });
        return done();
    }
    // The tap logs each keyboard it opens, on its own thread.
    bool reading(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!log->has("evdev: reading \"" + name + "\"")) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    KeyboardTap::Handler collect() {
        return [this](const Event& e) {
            events.push_back(e);
            return false;
        };
    }
    std::unique_ptr<UinputKeySynthesizer> nelvoKeyboard(std::shared_ptr<HeldKeys> held,
                                                        XkbNames layout = {}) {
        std::string whyNot;
        auto keys = UinputKeySynthesizer::create(std::move(held), layout, whyNot);
        EXPECT_TRUE(keys) << whyNot;
        return keys;
    }
};

// "down 53 0x80000" for a key-down, "flags 61 0x0" for a modifier's change.
std::vector<std::string> describe(const std::vector<Event>& events) {
    std::vector<std::string> texts;
    for (const auto& e : events) {
        std::ostringstream text;
        text << (e.type == Type::keyDown ? "down " : "flags ") << e.keyCode << " 0x" << std::hex
             << e.flags;
        texts.push_back(text.str());
    }
    return texts;
}

// MARK: The tap

TEST_F(VmTest, TapSeesTheTriggerAndEscapeOnEveryKeyboardButNelvosOwn) {
    auto own = nelvoKeyboard(nullptr);
    ASSERT_TRUE(own);
    TestKeyboard first("vm keyboard one");
    EvdevKeyboardTap tap(loop, std::make_shared<HeldKeys>());
    ASSERT_TRUE(tap.install(collect()));
    ASSERT_TRUE(reading("vm keyboard one"));
    TestKeyboard second("vm keyboard two");  // plugged in while the tap runs
    ASSERT_TRUE(reading("vm keyboard two"));
    const auto access = EvdevKeyboardTap::access();
    EXPECT_TRUE(access.readable);
    EXPECT_TRUE(tap.isTrusted());
    EXPECT_THAT(access.keyboards, Contains(first.node));
    EXPECT_THAT(access.keyboards, Contains(second.node));
    EXPECT_THAT(access.keyboards, Not(Contains(eventNode(own->sysname()))));

    first.key(KEY_RIGHTALT, 1);
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));
    // Nelvo's own typing, the paste shortcut's Control among it, is never read.
    ASSERT_TRUE(own->typeChunk(u"ab"));
    ASSERT_TRUE(own->pasteShortcut(PasteKeys::controlV));
    second.key(KEY_ESC, 1);
    second.key(KEY_ESC, 0);
    ASSERT_TRUE(runUntil([&] { return events.size() >= 2; }));
    first.key(KEY_RIGHTALT, 2);  // a repeat
    first.key(KEY_RIGHTALT, 0);
    ASSERT_TRUE(runUntil([&] { return events.size() >= 3; }));
    runUntil([] { return false; }, 500ms);  // nothing else comes
    EXPECT_THAT(describe(events),
                ElementsAre("flags 61 0x80000", "down 53 0x80000", "flags 61 0x0"));
    tap.uninstall();
}

TEST_F(VmTest, AKeyboardUnpluggedWithTheTriggerDownReleasesIt) {
    TestKeyboard keyboard("vm keyboard three");
    EvdevKeyboardTap tap(loop, std::make_shared<HeldKeys>());
    ASSERT_TRUE(tap.install(collect()));
    ASSERT_TRUE(reading("vm keyboard three"));
    keyboard.key(KEY_RIGHTCTRL, 1);
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));
    keyboard.unplug();
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
    EXPECT_THAT(describe(events), ElementsAre("flags 62 0x40000", "flags 62 0x0"));
    EXPECT_TRUE(log->has("went away"));
}

TEST_F(VmTest, EventsQueuedWhenTheTapIsUninstalledAreDropped) {
    TestKeyboard keyboard("vm keyboard four");
    auto held = std::make_shared<HeldKeys>();
    EvdevKeyboardTap tap(loop, held);
    ASSERT_TRUE(tap.install(collect()));
    ASSERT_TRUE(reading("vm keyboard four"));
    // The reading thread tells the held keys after it posted each event to the loop, which does
    // not run meanwhile.
    auto heldIs = [&](bool down) {
        for (int i = 0; i < 1000 && held->modifierDown() != down; ++i)
            std::this_thread::sleep_for(10ms);
        return held->modifierDown() == down;
    };
    keyboard.key(KEY_RIGHTALT, 1);
    ASSERT_TRUE(heldIs(true));
    keyboard.key(KEY_RIGHTALT, 0);
    ASSERT_TRUE(heldIs(false));
    tap.uninstall();
    runUntil([] { return false; }, 500ms);
    EXPECT_TRUE(events.empty());
}

TEST_F(VmTest, NoKeyboardIsReadableForAUserOutsideTheInputGroup) {
    TestKeyboard keyboard("vm keyboard five");
    ::chmod(keyboard.node.c_str(), 0660);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        const auto access = EvdevKeyboardTap::access();
        const std::string answer =
            (access.readable ? "readable" : "not readable") + std::string("\n") + access.reason;
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THAT(answer, HasSubstr("not readable\n/dev/input/event"));
    EXPECT_THAT(answer, HasSubstr(": Permission denied — not in the input group"));
}

// MARK: The uinput keyboard

// Reads `count` key events of Nelvo's keyboard on a thread of its own while `act` types, as a
// compositor reads them: the typing must leave it time, or the kernel drops events.
std::vector<KeyReader::Key> readWhile(UinputKeySynthesizer& keys, std::size_t count,
                                      const std::function<void()>& act,
                                      std::chrono::milliseconds limit = 10s) {
    KeyReader reader(eventNode(keys.sysname()));
    std::vector<KeyReader::Key> read;
    std::atomic<bool> reading = false;
    std::thread thread([&] {
        reading = true;
        read = reader.read(count, limit);
    });
    while (!reading) std::this_thread::sleep_for(1ms);
    act();
    thread.join();
    return read;
}

struct Typed {
    XkbNames layout;
    std::u16string text;
    std::string keys;
};

TEST_F(VmTest, TypesEachCharacterWithTheKeysOfTheLayout) {
    const Typed cases[] = {
        {{"us", ""},
         u"Hi, 3<4 @x!\n",
         "+KEY_LEFTSHIFT +KEY_H -KEY_H -KEY_LEFTSHIFT +KEY_I -KEY_I +KEY_COMMA -KEY_COMMA "
         "+KEY_SPACE -KEY_SPACE +KEY_3 -KEY_3 +KEY_LEFTSHIFT +KEY_COMMA -KEY_COMMA -KEY_LEFTSHIFT "
         "+KEY_4 -KEY_4 +KEY_SPACE -KEY_SPACE +KEY_LEFTSHIFT +KEY_2 -KEY_2 -KEY_LEFTSHIFT +KEY_X "
         "-KEY_X +KEY_LEFTSHIFT +KEY_1 -KEY_1 -KEY_LEFTSHIFT +KEY_ENTER -KEY_ENTER"},
        {{"de", ""},
         u"Grüße @ 5€ y|z",
         "+KEY_LEFTSHIFT +KEY_G -KEY_G -KEY_LEFTSHIFT +KEY_R -KEY_R +KEY_LEFTBRACE -KEY_LEFTBRACE "
         "+KEY_MINUS -KEY_MINUS +KEY_E -KEY_E +KEY_SPACE -KEY_SPACE +KEY_RIGHTALT +KEY_Q -KEY_Q "
         "-KEY_RIGHTALT +KEY_SPACE -KEY_SPACE +KEY_5 -KEY_5 +KEY_RIGHTALT +KEY_E -KEY_E "
         "-KEY_RIGHTALT +KEY_SPACE -KEY_SPACE +KEY_Z -KEY_Z +KEY_RIGHTALT +KEY_102ND -KEY_102ND "
         "-KEY_RIGHTALT +KEY_Y -KEY_Y"},
    };
    for (const auto& c : cases) {
        auto keys = nelvoKeyboard(nullptr, c.layout);
        ASSERT_TRUE(keys);
        ASSERT_TRUE(keys->canType(c.text)) << c.layout.layout;
        bool typed = false;
        auto read = readWhile(*keys, words(c.keys), [&] { typed = keys->typeChunk(c.text); });
        EXPECT_TRUE(typed);
        EXPECT_EQ(KeyReader::join(read), c.keys) << c.layout.layout;
    }
}

TEST_F(VmTest, ATextWithACharacterOffTheLayoutIsNotTypedAtAll) {
    auto keys = nelvoKeyboard(nullptr, {"us", ""});
    ASSERT_TRUE(keys);
    EXPECT_FALSE(keys->canType(u"caf\u00e9"));
    EXPECT_TRUE(keys->canType(u"cafe"));
    auto read = readWhile(
        *keys, 1, [&] { EXPECT_FALSE(keys->typeChunk(u"na\u00efve")); }, 1s);
    EXPECT_TRUE(read.empty()) << KeyReader::join(read);
}

struct Shortcut {
    XkbNames layout;
    PasteKeys paste;
    std::string keys;
};

TEST_F(VmTest, PasteShortcutsUseTheKeyOfTheLayoutsV) {
    const Shortcut cases[] = {
        {{"us", ""}, PasteKeys::controlV, "+KEY_LEFTCTRL +KEY_V -KEY_V -KEY_LEFTCTRL"},
        {{"us", ""},
         PasteKeys::controlShiftV,
         "+KEY_LEFTCTRL +KEY_LEFTSHIFT +KEY_V -KEY_V -KEY_LEFTCTRL -KEY_LEFTSHIFT"},
        {{"us", ""},
         PasteKeys::shiftInsert,
         "+KEY_LEFTSHIFT +KEY_INSERT -KEY_INSERT -KEY_LEFTSHIFT"},
        {{"us", "dvorak"}, PasteKeys::controlV, "+KEY_LEFTCTRL +KEY_DOT -KEY_DOT -KEY_LEFTCTRL"},
    };
    for (const auto& c : cases) {
        auto keys = nelvoKeyboard(nullptr, c.layout);
        ASSERT_TRUE(keys);
        auto read =
            readWhile(*keys, words(c.keys), [&] { EXPECT_TRUE(keys->pasteShortcut(c.paste)); });
        EXPECT_EQ(KeyReader::join(read), c.keys) << c.layout.layout << "+" << c.layout.variant;
    }
}

TEST_F(VmTest, TypingWaitsUntilTheTriggerIsUpOnTheRealKeyboard) {
    TestKeyboard keyboard("vm keyboard six");
    auto held = std::make_shared<HeldKeys>();
    EvdevKeyboardTap tap(loop, held);
    ASSERT_TRUE(tap.install(collect()));
    ASSERT_TRUE(reading("vm keyboard six"));
    auto keys = nelvoKeyboard(held);
    ASSERT_TRUE(keys);
    KeyReader person(keyboard.node);
    keyboard.key(KEY_RIGHTALT, 1);
    ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));

    std::vector<KeyReader::Key> typed;
    std::thread typing([&] { typed = readWhile(*keys, 4, [&] { keys->typeChunk(u"ok"); }); });
    std::this_thread::sleep_for(300ms);
    keyboard.key(KEY_RIGHTALT, 0);
    typing.join();
    const auto released = person.read(2);
    ASSERT_EQ(KeyReader::join(released), "+KEY_RIGHTALT -KEY_RIGHTALT");
    ASSERT_EQ(KeyReader::join(typed), "+KEY_O -KEY_O +KEY_K -KEY_K");
    // The kernel's own time stamps: the first typed key came after the release.
    EXPECT_TRUE(timercmp(&typed[0].time, &released[1].time, >))
        << typed[0].time.tv_sec << "." << typed[0].time.tv_usec << " vs " << released[1].time.tv_sec
        << "." << released[1].time.tv_usec;
}

TEST_F(VmTest, AnAltOrSuperTriggerIsKeptCompanyByNelvosKeyboard) {
    // Pressed and released alone, Super opens the desktop's overview and Alt the menu bar: while
    // such a trigger is down, Nelvo's keyboard presses and releases a key that gives nothing.
    TestKeyboard keyboard("vm keyboard seven");
    EvdevKeyboardTap tap(loop, std::make_shared<HeldKeys>());
    auto keys = nelvoKeyboard(nullptr);
    ASSERT_TRUE(keys);
    tap.setCompanion(keys->companion());
    ASSERT_TRUE(tap.install(collect()));
    ASSERT_TRUE(reading("vm keyboard seven"));
    KeyReader person(keyboard.node);
    struct Case {
        std::uint16_t linuxKey;  // the trigger's key
        bool keptCompany;
        std::uint16_t trigger = 0;
    };
    const Case cases[] = {{KEY_RIGHTALT, true}, {KEY_RIGHTMETA, true}, {KEY_RIGHTCTRL, false}};
    for (auto c : cases) {
        c.trigger = LinuxKeys::hotkeyCode(c.linuxKey);
        ASSERT_NE(c.trigger, 0);
        tap.setTrigger(c.trigger);
        events.clear();
        KeyReader nelvo(eventNode(keys->sysname()));
        keyboard.key(c.linuxKey, 1);
        ASSERT_TRUE(runUntil([&] { return events.size() == 1; })) << c.trigger;
        keyboard.key(c.linuxKey, 0);
        ASSERT_TRUE(runUntil([&] { return events.size() == 2; })) << c.trigger;
        const auto pressed = person.read(2);
        ASSERT_EQ(pressed.size(), 2u);
        const auto company = nelvo.read(2, c.keptCompany ? 2s : 300ms);
        if (!c.keptCompany) {
            EXPECT_THAT(company, ::testing::IsEmpty()) << c.trigger;
            continue;
        }
        ASSERT_EQ(company.size(), 2u) << c.trigger;
        EXPECT_EQ(company[0].text[0], '+');
        EXPECT_EQ(company[1].text[0], '-');
        // By the kernel's time stamps: after the trigger went down, and before it came up.
        EXPECT_TRUE(timercmp(&company[0].time, &pressed[0].time, >)) << c.trigger;
        EXPECT_TRUE(timercmp(&company[1].time, &pressed[1].time, <)) << c.trigger;
    }
    tap.uninstall();
}

}  // namespace
}  // namespace nelvo
