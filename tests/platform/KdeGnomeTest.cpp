// KDE Plasma's and GNOME's own ways in, against a real KWin or a real mutter with a GTK window as
// a native Wayland client, started for this program by scripts/fixture/wayland-session:
//   nelvo_kde_gnome_tests kwin     the trigger through kglobalaccel, typing through fake input
//   nelvo_kde_gnome_tests mutter   typing through mutter's remote desktop

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "DesktopTestSupport.h"
#include "platform/evdev/LayoutKeys.h"
#include "platform/gnome/RemoteDesktopKeySynthesizer.h"
#include "platform/kde/FakeInputKeySynthesizer.h"
#include "platform/kde/KGlobalAccelTap.h"
#include "platform/kde/KdeKeyboardLayouts.h"
#include "platform/qt/QtMainLoop.h"

namespace nelvo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Event = KeyboardTap::Event;

WaylandSession session;

// The entry focused again with its text selected, so the next typing replaces it.
void focusEntry() {
    std::ofstream(session.folder + "/command") << "focus entry";
    ASSERT_TRUE(spinUntil([] { return session.field("done") == "focus entry"; }, 3s));
    std::filesystem::remove(session.folder + "/done.txt");
}

std::u16string utf16(const std::string& text) {
    return QString::fromStdString(text).toStdU16String();
}

// MARK: KWin

// Nelvo's fake input, once KWin has answered.
std::unique_ptr<FakeInputKeySynthesizer> grantedKeys(ActiveLayoutKeys::Active active = {}) {
    auto keys =
        std::make_unique<FakeInputKeySynthesizer>(XkbNames::fromSession(), std::move(active));
    EXPECT_TRUE(keys->isAvailable()) << keys->problem();
    EXPECT_TRUE(spinUntil([&] { return keys->isReady(); }, 10s)) << keys->problem();
    return keys;
}

// The session's layout is German: AltGr is Right Alt's own, and ü, ß, @ and € are on it.
TEST(KwinFakeInput, TypesEveryCharacterOfTheLayoutExactly) {
    auto granted = grantedKeys();
    ASSERT_TRUE(granted->isReady());
    auto& keys = *granted;
    for (const std::string text : {"Grüße, Maß & Zyklus: 1+1=2 @€ {x}", "QWERTZ yz äöü ÄÖÜ ~\\|"}) {
        SCOPED_TRACE(text);
        focusEntry();
        ASSERT_TRUE(keys.canType(utf16(text)));
        ASSERT_TRUE(keys.typeChunk(utf16(text)));
        EXPECT_TRUE(spinUntil([&] { return session.field("entry") == text; }, 3s))
            << session.field("entry");
    }
}

TEST(KwinFakeInput, ACharacterOffTheLayoutIsNeitherTypableNorTyped) {
    auto granted = grantedKeys();
    ASSERT_TRUE(granted->isReady());
    auto& keys = *granted;
    focusEntry();
    ASSERT_TRUE(keys.typeChunk(u"vorher"));
    ASSERT_TRUE(spinUntil([] { return session.field("entry") == "vorher"; }, 3s));
    EXPECT_FALSE(keys.canType(u"Grüße 你好"));
    EXPECT_FALSE(keys.typeChunk(u"Grüße 你好"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.field("entry"), "vorher");
}

// KWin switched to the session's second layout (US) and back: the typing follows, as KWin says.
TEST(KwinFakeInput, TypingFollowsTheLayoutKwinHasActive) {
    KdeKeyboardLayouts layouts(QDBusConnection::sessionBus(),
                               [] { return XkbNames::listOf("de,us", ""); });
    auto granted = grantedKeys([&layouts] { return layouts.current(); });
    ASSERT_TRUE(granted->isReady());
    auto& keys = *granted;
    auto activate = [&layouts](uint index, const XkbNames& names) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.keyboard"), QStringLiteral("/Layouts"),
            QStringLiteral("org.kde.KeyboardLayouts"), QStringLiteral("setLayout"));
        call << index;
        QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        return spinUntil([&] { return layouts.current() == names; }, 3s);
    };
    for (const auto& [index, names] :
         {std::pair{1u, XkbNames{"us", ""}}, {0u, XkbNames{"de", ""}}}) {
        SCOPED_TRACE(names.layout);
        ASSERT_TRUE(activate(index, names));
        focusEntry();
        ASSERT_TRUE(keys.typeChunk(u"Zyklus; a-b"));  // keys that differ, with no AltGr on either
        EXPECT_TRUE(spinUntil([] { return session.field("entry") == "Zyklus; a-b"; }, 3s))
            << session.field("entry");
    }
}

// The shortcut is found by the key that carries "v" on the layout, as applications look it up.
TEST(KwinFakeInput, ThePasteShortcutPastesTheClipboard) {
    auto granted = grantedKeys();
    ASSERT_TRUE(granted->isReady());
    auto& keys = *granted;
    focusEntry();
    ASSERT_EQ(std::system("wl-copy -- 'Eingefügt: 你好'"), 0);
    ASSERT_TRUE(keys.pasteShortcut(PasteKeys::controlV));
    EXPECT_TRUE(spinUntil([] { return session.field("entry") == "Eingefügt: 你好"; }, 3s))
        << session.field("entry");
}

struct Recorder {
    std::vector<Event> events;
    // (key code, flags) of the flags-changed events, the only kind this tap gives.
    std::vector<std::tuple<int, unsigned>> triples() const {
        std::vector<std::tuple<int, unsigned>> out;
        for (const auto& e : events) {
            EXPECT_EQ(e.type, KeyboardTap::EventType::flagsChanged);
            out.emplace_back(e.keyCode, static_cast<unsigned>(e.flags));
        }
        return out;
    }
    KeyboardTap::Handler handler() {
        return [this](const Event& e) {
            events.push_back(e);
            return false;
        };
    }
};

TEST(KwinGlobalAccel, RightAltIsSeenPressedAndReleasedAndLeftAltIsNot) {
    QtMainLoop loop;
    KGlobalAccelTap tap(loop, QDBusConnection::sessionBus(), XkbNames::fromSession());
    tap.setTrigger(61);
    ASSERT_TRUE(tap.isTrusted());
    Recorder recorder;
    ASSERT_TRUE(tap.install(recorder.handler()));
    // kglobalaccel has the shortcut once it answers; then the keys.
    std::this_thread::sleep_for(300ms);
    spinUntil([] { return false; }, 500ms);
    session.key("down", 64);  // left Alt
    session.key("up", 64);
    session.key("down", 108);  // right Alt
    ASSERT_TRUE(spinUntil([&] { return recorder.events.size() >= 1; }, 3s));
    session.key("up", 108);
    ASSERT_TRUE(spinUntil([&] { return recorder.events.size() >= 2; }, 3s));
    spinUntil([] { return false; }, 300ms);
    EXPECT_THAT(recorder.triples(), ElementsAre(std::tuple{61, 0x80000u}, std::tuple{61, 0u}));
    tap.uninstall();
}

// Nelvo's own AltGr is not the trigger, and a person's press right after Nelvo's typing is: as soon
// as the text is there, and again at once after typing a moment after the trigger is let go, as a
// dictation does.
TEST(KwinGlobalAccel, NelvosOwnAltGrIsNotTheTriggerAndAPressRightAfterTypingIs) {
    QtMainLoop loop;
    KGlobalAccelTap tap(loop, QDBusConnection::sessionBus(), XkbNames::fromSession());
    tap.setTrigger(61);
    Recorder recorder;
    ASSERT_TRUE(tap.install(recorder.handler()));
    spinUntil([] { return false; }, 800ms);
    auto keys = grantedKeys();
    focusEntry();
    ASSERT_TRUE(keys->typeChunk(u"a@€b"));
    ASSERT_TRUE(spinUntil([] { return session.field("entry") == "a@€b"; }, 3s));
    session.key("down", 108);
    ASSERT_TRUE(spinUntil([&] { return recorder.events.size() >= 1; }, 3s));
    session.key("up", 108);
    ASSERT_TRUE(spinUntil([&] { return recorder.events.size() >= 2; }, 3s));

    focusEntry();  // its text selected, and replaced by what is typed
    spinUntil([] { return false; }, 100ms);
    ASSERT_TRUE(keys->typeChunk(u"The floor"));
    session.key("down", 108);
    spinUntil([&] { return recorder.events.size() >= 3; }, 3s);
    session.key("up", 108);
    spinUntil([&] { return recorder.events.size() >= 4; }, 3s);
    EXPECT_TRUE(spinUntil([] { return session.field("entry") == "The floor"; }, 3s))
        << "the entry holds \"" << session.field("entry") << "\"";
    spinUntil([] { return false; }, 300ms);  // a late report of Nelvo's AltGr would show here
    EXPECT_THAT(recorder.triples(), ElementsAre(std::tuple{61, 0x80000u}, std::tuple{61, 0u},
                                                std::tuple{61, 0x80000u}, std::tuple{61, 0u}));
    tap.uninstall();
}

// The keys kglobalaccel holds for Nelvo's action.
QList<int> boundKeys(QDBusConnection bus) {
    auto ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"));
    ask << QStringList{QStringLiteral("nelvo"), QStringLiteral("push-to-talk"),
                       QStringLiteral("Nelvo"), QStringLiteral("Hold to dictate")};
    const auto reply = bus.call(ask, QDBus::Block, 3000);
    return qdbus_cast<QList<int>>(reply.arguments().value(0));
}

TEST(KwinGlobalAccel, UninstallGivesTheKeyBack) {
    QtMainLoop loop;
    auto bus = QDBusConnection::sessionBus();
    KGlobalAccelTap tap(loop, bus, XkbNames::fromSession());
    tap.setTrigger(61);
    Recorder recorder;
    ASSERT_TRUE(tap.install(recorder.handler()));
    spinUntil([] { return false; }, 800ms);
    EXPECT_THAT(boundKeys(bus), ElementsAre(0x01001103));  // Qt::Key_AltGr
    tap.uninstall();
    spinUntil([] { return false; }, 500ms);
    EXPECT_THAT(boundKeys(bus), ::testing::IsEmpty());
    session.key("down", 108);
    session.key("up", 108);
    spinUntil([] { return false; }, 500ms);
    EXPECT_TRUE(recorder.events.empty());
}

// A trigger kglobalaccel cannot tell apart is not bound, and a change to one unbinds the key.
TEST(KwinGlobalAccel, ATriggerThatCannotBeBoundTakesNoKey) {
    QtMainLoop loop;
    auto bus = QDBusConnection::sessionBus();
    KGlobalAccelTap tap(loop, bus, XkbNames::fromSession());
    tap.setTrigger(62);  // Right Ctrl
    EXPECT_FALSE(tap.isTrusted());
    Recorder recorder;
    EXPECT_FALSE(tap.install(recorder.handler()));
    tap.setTrigger(61);
    ASSERT_TRUE(tap.install(recorder.handler()));
    spinUntil([] { return false; }, 800ms);
    ASSERT_THAT(boundKeys(bus), ElementsAre(0x01001103));
    tap.setTrigger(62);
    spinUntil([] { return false; }, 500ms);
    EXPECT_THAT(boundKeys(bus), ::testing::IsEmpty());
    session.key("down", 108);
    session.key("up", 108);
    spinUntil([] { return false; }, 500ms);
    EXPECT_TRUE(recorder.events.empty());
    tap.uninstall();
}

// The session has German and US layouts. KWin matches shortcuts by the layout it has active: on US
// Right Alt is plain Alt and nothing is bound (the key stays the user's); switched to German it is
// AltGr again, and seen. A session whose first layout is US and another German trusts the tap too.
TEST(KwinGlobalAccel, TheTriggerFollowsTheLayoutKwinHasActive) {
    QtMainLoop loop;
    auto bus = QDBusConnection::sessionBus();
    KdeKeyboardLayouts layouts(bus, [] { return XkbNames::listOf("de,us", ""); });
    KGlobalAccelTap tap(loop, bus, XkbNames::listOf("de,us", ""));
    layouts.setOnChange([&] {
        if (auto active = layouts.current()) tap.activeLayoutIs(*active);
    });
    tap.setTrigger(61);
    ASSERT_TRUE(tap.isTrusted());
    Recorder recorder;
    ASSERT_TRUE(tap.install(recorder.handler()));
    auto activate = [&](uint index, const XkbNames& names) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.keyboard"), QStringLiteral("/Layouts"),
            QStringLiteral("org.kde.KeyboardLayouts"), QStringLiteral("setLayout"));
        call << index;
        bus.call(call, QDBus::Block, 3000);
        return spinUntil([&] { return layouts.current() == names; }, 3s);
    };
    auto pressRightAlt = [&] {
        recorder.events.clear();
        session.key("down", 108);
        session.key("up", 108);
        spinUntil([&] { return recorder.events.size() >= 2; }, 2s);
        return recorder.triples();
    };
    ASSERT_TRUE(activate(1, {"us", ""}));
    spinUntil([] { return false; }, 500ms);
    EXPECT_THAT(boundKeys(bus), ::testing::IsEmpty());
    EXPECT_THAT(pressRightAlt(), ::testing::IsEmpty());
    ASSERT_TRUE(activate(0, {"de", ""}));
    spinUntil([] { return false; }, 500ms);
    EXPECT_THAT(boundKeys(bus), ElementsAre(0x01001103));
    EXPECT_THAT(pressRightAlt(), ElementsAre(std::tuple{61, 0x80000u}, std::tuple{61, 0u}));
    tap.uninstall();

    KGlobalAccelTap usFirst(loop, bus, XkbNames::listOf("us,de", ""));
    usFirst.setTrigger(61);
    EXPECT_TRUE(usFirst.isTrusted());
    KGlobalAccelTap usOnly(loop, bus, XkbNames::listOf("us", ""));
    usOnly.setTrigger(61);
    EXPECT_FALSE(usOnly.isTrusted());
}

// Only a key kglobalaccel knows apart from every other key can be bound: Right Alt where the
// layout makes it AltGr. Ctrl, Shift and Super are one Qt key for both hands (and Meta alone never
// fires), and on a US layout Right Alt is Alt like the left one.
TEST(KwinGlobalAccel, OnlyRightAltAsAltGrCanBeBound) {
    struct Row {
        const char* layout;
        const char* variant;
        std::uint16_t trigger;
        bool bindable;
    };
    for (const Row& row :
         {Row{"de", "", 61, true}, Row{"fr", "", 61, true}, Row{"us", "altgr-intl", 61, true},
          Row{"us", "", 61, false}, Row{"de", "", 62, false}, Row{"de", "", 60, false},
          Row{"de", "", 54, false}, Row{"de", "", 63, false}}) {
        SCOPED_TRACE(std::string(row.layout) + "(" + row.variant + ") trigger " +
                     std::to_string(row.trigger));
        EXPECT_EQ(
            KGlobalAccelTap::qtKeyFor(row.trigger, XkbNames{row.layout, row.variant}).has_value(),
            row.bindable);
    }
}

// MARK: mutter

class MutterRemoteDesktop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        keys = new RemoteDesktopKeySynthesizer(
            QDBusConnection::sessionBus(), XkbNames::fromSession(), session.folder + "/rd-token");
        // Typing before the session is open answers false.
        EXPECT_FALSE(keys->typeChunk(u"x"));
        keys->open([](RemoteDesktopKeySynthesizer::Route r) { route = r; });
        spinUntil([] { return route.has_value(); }, 10s);
    }
    static void TearDownTestSuite() {
        delete keys;
        keys = nullptr;
    }
    static RemoteDesktopKeySynthesizer* keys;
    static std::optional<RemoteDesktopKeySynthesizer::Route> route;
};
RemoteDesktopKeySynthesizer* MutterRemoteDesktop::keys = nullptr;
std::optional<RemoteDesktopKeySynthesizer::Route> MutterRemoteDesktop::route;

TEST_F(MutterRemoteDesktop, OpensThroughMutterWhereNoPortalOffersIt) {
    ASSERT_EQ(route, RemoteDesktopKeySynthesizer::Route::mutter);
    EXPECT_TRUE(keys->isOpen());
}

TEST_F(MutterRemoteDesktop, TypesTheLayoutsCharactersExactly) {
    ASSERT_TRUE(keys->isOpen());
    for (const std::string text : {"Hello, World 1+1=2", "~!@#$%^&*()_+{}|:\"<>? `[]\\"}) {
        SCOPED_TRACE(text);
        focusEntry();
        ASSERT_TRUE(keys->canType(utf16(text)));
        ASSERT_TRUE(keys->typeChunk(utf16(text)));
        EXPECT_TRUE(spinUntil([&] { return session.field("entry") == text; }, 3s))
            << session.field("entry");
    }
}

TEST_F(MutterRemoteDesktop, ACharacterOffTheLayoutIsNeitherTypableNorTyped) {
    ASSERT_TRUE(keys->isOpen());
    focusEntry();
    ASSERT_TRUE(keys->typeChunk(u"before"));
    ASSERT_TRUE(spinUntil([] { return session.field("entry") == "before"; }, 3s));
    EXPECT_FALSE(keys->canType(u"你"));
    EXPECT_FALSE(keys->canType(u"Grüße"));
    EXPECT_FALSE(keys->typeChunk(u"Grüße 你好"));
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(session.field("entry"), "before");
}

// GNOME pastes through the X11 clipboard, which mutter hands to the Wayland applications: what
// Nelvo's X11 window puts there is what the shortcut pastes, each time.
TEST_F(MutterRemoteDesktop, ThePasteShortcutPastesWhatNelvoPutOnTheX11Clipboard) {
    ASSERT_TRUE(keys->isOpen());
    for (const std::string text : {"Grüße, 你好", "naïve café — 東京", "a third one"}) {
        SCOPED_TRACE(text);
        focusEntry();
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        ASSERT_TRUE(keys->pasteShortcut(PasteKeys::controlV));
        EXPECT_TRUE(spinUntil([&] { return session.field("entry") == text; }, 3s))
            << session.field("entry");
    }
}

}  // namespace
}  // namespace nelvo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string compositor = argc > 1 ? argv[1] : "";
    if (compositor != "kwin" && compositor != "mutter") {
        std::fprintf(stderr, "usage: %s kwin|mutter\n", argv[0]);
        return 2;
    }
    // The compositor's own tests, or those of them a --gtest_filter names.
    const std::string prefix = compositor == "kwin" ? "Kwin" : "Mutter";
    if (::testing::GTEST_FLAG(filter) == "*") ::testing::GTEST_FLAG(filter) = prefix + "*";
    if (compositor == "kwin") {
        // KWin grants its fake input to this program as it does to Nelvo: by a desktop entry.
        ::setenv("FAKE_INPUT_CLIENTS", std::filesystem::canonical("/proc/self/exe").c_str(), 1);
        ::setenv("KWIN_LAYOUT", "de,us", 1);  // German active
    }
    if (!nelvo::session.start(compositor, "nelvo-kde-gnome")) return 1;
    int result = 0;
    {
        // An X11 client through Xwayland, as Nelvo is, for its clipboard.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (!nelvo::session.stop()) result = 1;
    return result;
}
