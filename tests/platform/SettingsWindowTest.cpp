// The settings window's QML under Qt's offscreen platform, driven through its own controls: pane
// switching, the general pane's rules, the vocabulary's chips and add row, the history's search,
// copy, delete-all and fix sheet. Screenshots of every pane in both appearances go to the
// artefacts folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "core/Permissions.h"
#include "core/Updates.h"
#include "core/audio/AudioCapture.h"
#include "data/Database.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeControllerPorts.h"
#include "fakes/FakeSpellChecker.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/QuickScene.h"
#include "support/NotificationCenter.h"
#include "support/Settings.h"
#include "transcription/Vocabulary.h"
#include "ui/AppWindows.h"
#include "ui/SettingsWindowModel.h"
#include "ui/TrayMenuModel.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using namespace std::chrono_literals;

// A download that waits, half done, until it is stopped.
class StalledDownloader final : public Downloader {
  public:
    std::optional<std::string> fetch(const std::string&, const std::filesystem::path&,
                                     const Progress& progress, std::stop_token stop) override {
        progress(50, 100);
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait(lock, stop, [] { return false; });
        return "stopped";
    }
};

class SettingsWindowTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::VirtualMainLoop loop;
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::FakeAccessibilityTrust trust;
    testing::FakeMicrophoneAccess microphone;
    Permissions permissions{trust, microphone};
    testing::FakeAudioSystem audio;
    AudioCapture capture{audio, {}};
    LaunchAtLogin login{dir / "autostart", "/usr/bin/nelvo"};
    testing::FakeCues cues;
    Updates updates{loop, "", "1.0", nullptr};
    ModelStore store{dir / "models", ModelStore::manifest(), std::make_shared<StalledDownloader>()};
    ModelDownloads downloads{loop, store};
    Database database{dir.path()};
    Vocabulary vocabulary{dir.path(), database, std::make_shared<testing::FakeSpellChecker>()};
    testing::FakePasteboard pasteboard;
    std::unique_ptr<SettingsWindowModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    void SetUp() override {
        audio.list = {{1, "usb-mic", "USB Microphone", fourCharacterCode("usb "), 1, 48000}};
        audio.defaultUID = "usb-mic";
        model = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Parts{
            loop,
            settings,
            permissions,
            {settings, capture, login, cues, [] { return false; }, [] {}},
            updates,
            {},
            store,
            downloads,
            database,
            vocabulary,
            pasteboard,
            {},
            {}});
        engine = std::make_unique<QQmlApplicationEngine>();
        window = AppWindows::buildSettingsWindow(*model, *engine);
        ASSERT_NE(window, nullptr) << "the settings view did not load";
        window->show();
        window->requestActivate();
        settle();
    }
    void TearDown() override {
        engine.reset();
        HistoryIntent::shared().fixLatest = false;
    }

    void settle() { testing::settle(); }
    QList<QQuickItem*> allItems() { return testing::sceneItems(window); }
    QList<QQuickItem*> items(const QString& name) {
        QList<QQuickItem*> out;
        for (auto* i : allItems()) {
            if (i->objectName() == name) out << i;
        }
        return out;
    }
    QQuickItem* item(const QString& name) {
        auto found = items(name);
        return found.isEmpty() ? nullptr : found.front();
    }
    // A popup or dialog, which is an object beside the items.
    QObject* object(const QString& name) {
        for (auto* i : allItems()) {
            for (auto* child : i->children()) {
                if (child->objectName() == name) return child;
            }
        }
        return nullptr;
    }
    QList<QQuickItem*> visibleItems(const QString& name) {
        QList<QQuickItem*> out;
        for (auto* i : items(name)) {
            if (i->isVisible()) out << i;
        }
        return out;
    }
    QString text(const QString& name) {
        auto* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("(missing %1)").arg(name);
    }
    // Scrolls the pane so that `target` is in view, as the user would before clicking it.
    void scrollTo(QQuickItem* target) {
        auto* flickable = item("detail")->property("contentItem").value<QQuickItem*>();
        if (!flickable || !flickable->isAncestorOf(target)) return;
        auto* content = flickable->property("contentItem").value<QQuickItem*>();
        const double y = target->mapToItem(content, QPointF(0, 0)).y();
        const double most =
            std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height());
        flickable->setProperty("contentY", std::clamp(y - 80, 0.0, most));
        settle();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        scrollTo(target);
        testing::clickCentre(window, target);
    }
    void type(QQuickItem* field, const QString& keys) {
        ASSERT_NE(field, nullptr);
        scrollTo(field);
        field->forceActiveFocus();
        for (QChar c : keys) {
            if (c == QLatin1Char('\r')) {
                QTest::keyClick(window, Qt::Key_Return);
            } else {
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, c, Qt::NoModifier);
            }
        }
        settle();
    }
    void show(const char* pane) {
        NotificationCenter::shared().post(Notifications::nelvoShowPane, pane);
        settle();
    }
    std::int64_t save(const std::string& text) {
        Dictation d;
        d.createdAt = WallClock::now();
        d.rawText = text;
        d.localeIdentifier = "en-US";
        d.wordCount = 3;
        d.injectionMethod = "paste";
        return *database.save(d);
    }
};

TEST_F(SettingsWindowTest, FrameSidebarAndPermissionsBlock) {
    EXPECT_EQ(window->title(), "Nelvo");
    EXPECT_EQ(window->size(), QSize(780, 560));
    EXPECT_EQ(window->minimumSize(), QSize(640, 480));
    EXPECT_EQ(text("paneTitle"), "General");
    EXPECT_EQ(text("footer"), "Dictation runs on this computer. No audio leaves it.");
    ASSERT_NE(item("permissionsBlock"), nullptr);
    EXPECT_TRUE(item("permissionsBlock")->isVisible());

    click(item("sidebar-stats"));
    EXPECT_EQ(text("paneTitle"), "Stats");
    EXPECT_FALSE(item("permissionsBlock")->isVisible());  // General only
    EXPECT_EQ(text("saved"), "0m");
    EXPECT_EQ(text("statsExplanation"),
              "0 words would take about 0m at 40 wpm \u2014 an assumption, not a measurement. "
              "You spoke them in 0m.");
    show("history");
    EXPECT_EQ(text("paneTitle"), "History");
    show("nowhere");
    EXPECT_EQ(text("paneTitle"), "History");
    // From the keyboard: a sidebar row takes the focus and Space opens its pane.
    item("sidebar-placement")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Space);
    settle();
    EXPECT_EQ(text("paneTitle"), "Placement");
}

// This window's update check has no feed: its button is greyed, and the line under it says why.
TEST_F(SettingsWindowTest, AGreyedUpdateCheckSaysWhy) {
    ASSERT_NE(item("checkForUpdates"), nullptr);
    EXPECT_FALSE(item("checkForUpdates")->isEnabled());
    ASSERT_NE(item("updatesUnavailable"), nullptr);
    EXPECT_TRUE(item("updatesUnavailable")->isVisible());
    EXPECT_EQ(text("updatesUnavailable"),
              "This build has no update address: set \"updateFeed\" in preferences.json.");
}

TEST_F(SettingsWindowTest, FollowsTheDesktopPaletteUnlessAnAppearanceIsChosen) {
    const QPalette original = QGuiApplication::palette();
    auto sidebarIsDark = [this] {
        return window->grabWindow().pixelColor(5, 5).lightnessF() < 0.5;
    };
    EXPECT_FALSE(sidebarIsDark());
    QPalette night = original;
    night.setColor(QPalette::Window, QColor(30, 30, 32));
    QGuiApplication::setPalette(night);
    settle();
    EXPECT_TRUE(sidebarIsDark());
    settings.setAppearance("light");
    NotificationCenter::shared().post(Notifications::nelvoAppearanceChanged);
    settle();
    EXPECT_FALSE(sidebarIsDark());
    QGuiApplication::setPalette(original);
    settle();
}

TEST_F(SettingsWindowTest, TidyOffDisablesItsTwoSwitchesAndKeepsTheirValues) {
    auto* formatting = item("formattingSwitch");
    auto* fast = item("fastModeSwitch");
    ASSERT_NE(formatting, nullptr);
    EXPECT_TRUE(formatting->isEnabled());
    click(item("cleanupSwitch"));
    EXPECT_FALSE(settings.cleanupEnabled());
    EXPECT_FALSE(formatting->isEnabled());
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_TRUE(settings.formattingEnabled());
    click(item("soundSwitch"));
    EXPECT_FALSE(settings.soundEnabled());
    click(item("soundSwitch"));
    EXPECT_THAT(cues.calls, ::testing::ElementsAre("started"));
}

TEST_F(SettingsWindowTest, LanguagesDownloadShowsProgressAndCancels) {
    show("languages");
    EXPECT_EQ(text("model-es-US"), "Needs the whisper base model (142 MiB)");
    click(item("download-es-US"));
    for (int i = 0; i < 50 && !item("progress-es-US")->isVisible(); ++i) {
        loop.waitForPost(100ms);
        settle();
    }
    ASSERT_TRUE(item("progress-es-US")->isVisible());
    for (int i = 0; i < 50 && item("progress-es-US")->property("value").toDouble() < 0.5; ++i) {
        loop.waitForPost(100ms);
        settle();
    }
    EXPECT_DOUBLE_EQ(item("progress-es-US")->property("value").toDouble(), 0.5);
    EXPECT_FALSE(item("download-es-US")->isVisible());
    click(item("cancel-es-US"));
    for (int i = 0; i < 50 && !item("download-es-US")->isVisible(); ++i) {
        loop.waitForPost(100ms);
        settle();
    }
    EXPECT_TRUE(item("download-es-US")->isVisible());
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "ggml-base.bin"));

    // Every speech model is offered with its size; the switch turns fetching at start off.
    EXPECT_TRUE(item("speech-download-small.en")->isVisible());
    EXPECT_TRUE(
        item(QString::fromStdString("cleanup-download-" + ModelStore::languageModelInfo().name))
            ->isVisible());
    click(item("automatic-downloads"));
    EXPECT_FALSE(settings.downloadModelsAutomatically());
    click(item("speech-download-tiny"));
    for (int i = 0; i < 50 && !item("speech-progress-tiny")->isVisible(); ++i) {
        loop.waitForPost(100ms);
        settle();
    }
    EXPECT_TRUE(item("speech-progress-tiny")->isVisible());
    EXPECT_FALSE(item("speech-download-tiny")->isVisible());
    click(item("speech-cancel-tiny"));
    for (int i = 0; i < 50 && downloads.isDownloading(); ++i) {
        loop.waitForPost(100ms);
        settle();
    }
    EXPECT_TRUE(item("speech-download-tiny")->isVisible());

    // The last language cannot be switched off.
    click(item("language-es-US"));
    EXPECT_EQ(settings.locales(), std::vector<std::string>{"en-US"});
    EXPECT_FALSE(item("language-en-US")->isEnabled());
}

TEST_F(SettingsWindowTest, VocabularyChipsAndTheAddRow) {
    show("vocabulary");
    type(item("newTerm"), "Zanzibar\r");
    auto* chip = item("chip-Zanzibar");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(vocabulary.containsTerm("zanzibar"));
    // Every chip lies inside the row's width, none overlapping the next.
    auto* chips = item("chips");
    QList<QRectF> placed;
    for (auto* c : chips->childItems()) {
        if (!c->objectName().startsWith("chip-")) continue;
        const QRectF r(c->x(), c->y(), c->width(), c->height());
        EXPECT_LE(r.right(), chips->width() + 0.5) << c->objectName().toStdString();
        for (const auto& other : placed) EXPECT_FALSE(r.intersects(other));
        placed << r;
    }
    EXPECT_GT(placed.size(), 10);
    EXPECT_GE(chips->height(), placed.back().bottom());

    auto* add = item("addCorrection");
    type(item("newHeard"), "  ");
    type(item("newCorrect"), "Zanzibar");
    EXPECT_FALSE(add->isEnabled());
    type(item("newHeard"), "sans a bar");
    EXPECT_TRUE(add->isEnabled());
    click(add);
    EXPECT_EQ(vocabulary.corrections().at("sans a bar"), "Zanzibar");
    EXPECT_EQ(text("newHeard"), "");
}

TEST_F(SettingsWindowTest, HistorySearchCopyAndClear) {
    save("ship the release notes");
    save("lunch at noon");
    save("call the bank");
    show("history");
    EXPECT_EQ(visibleItems("copy").size(), 3);
    type(item("search"), "lunch");
    ASSERT_EQ(visibleItems("copy").size(), 1);
    EXPECT_EQ(text("footerCount"), "3 dictations");
    click(item("clearSearch"));
    EXPECT_EQ(visibleItems("copy").size(), 3);

    // Copy: "Copied" for 1.4 s, then the button again.
    click(visibleItems("copy").front());
    EXPECT_EQ(pasteboard.contents, "call the bank");
    EXPECT_EQ(visibleItems("copied").size(), 1);
    loop.advance(1400ms);
    settle();
    EXPECT_EQ(visibleItems("copied").size(), 0);

    // Clear history asks first; "Keep them" keeps them.
    click(item("clearHistory"));
    auto* dialog = object("confirmClear");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "Delete every dictation?");
    click(item("keepThem"));
    EXPECT_EQ(database.count(), 3);
    click(item("clearHistory"));
    EXPECT_EQ(text("deleteAll"), "Delete 3 dictations");
    click(item("deleteAll"));
    EXPECT_EQ(database.count(), 0);
    EXPECT_EQ(text("emptyLine"), "Nothing yet. Hold Right Ctrl and say something.");
}

TEST_F(SettingsWindowTest, FixSheetLearnsTwoCorrectionsAndLeavesTheDictation) {
    save("deploy to cube and tail scale tonight");
    HistoryIntent::shared().fixLatest = true;
    show("history");
    NotificationCenter::shared().post(Notifications::nelvoFixLastDictation);
    settle();
    auto* sheet = object("fixSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_FALSE(HistoryIntent::shared().fixLatest);

    auto* editor = item("fixText");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(text("learn"), "Learn 0 corrections");
    EXPECT_FALSE(item("learn")->isEnabled());
    editor->setProperty("text", "deploy to kube and tailscale tonight");
    settle();
    QStringList lessons;
    for (auto* line : visibleItems("lesson")) lessons << line->property("text").toString();
    EXPECT_EQ(lessons, (QStringList{"Will learn:", "\u201Ccube\u201D \u2192 kube",
                                    "\u201Ctail scale\u201D \u2192 tailscale"}));
    EXPECT_EQ(text("learn"), "Learn 2 corrections");
    click(item("learn"));

    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(vocabulary.corrections().at("cube"), "kube");
    EXPECT_EQ(vocabulary.corrections().at("tail scale"), "tailscale");
    EXPECT_EQ(database.recent(1).at(0).rawText, "deploy to cube and tail scale tonight");
}

TEST_F(SettingsWindowTest, FixSheetKeepsReturnForTheTextAndLearnsOnControlReturn) {
    save("deploy to cube tonight");
    show("history");
    click(visibleItems("fix").front());
    auto* editor = item("fixText");
    ASSERT_NE(editor, nullptr);
    editor->setProperty("text", "deploy to kube tonight");
    settle();
    editor->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Return);  // a line break, as in any editor
    settle();
    EXPECT_TRUE(object("fixSheet")->property("visible").toBool());
    EXPECT_FALSE(vocabulary.corrections().contains("cube"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(object("fixSheet")->property("visible").toBool());
    EXPECT_EQ(vocabulary.corrections().at("cube"), "kube");
}

TEST_F(SettingsWindowTest, ScreenshotsOfEveryPaneInBothAppearances) {
    save("Ship the release notes by Friday.");
    save("Lunch at noon with the design team");
    vocabulary.addCorrection("cube control", "kubectl");
    const QString folder = qEnvironmentVariable("NELVO_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    for (const char* appearance : {"light", "dark"}) {
        settings.setAppearance(appearance);
        NotificationCenter::shared().post(Notifications::nelvoAppearanceChanged);
        for (const char* pane :
             {"general", "placement", "languages", "vocabulary", "stats", "history"}) {
            show(pane);
            QImage shot = window->grabWindow();
            ASSERT_FALSE(shot.isNull());
            EXPECT_EQ(shot.size(), QSize(780, 560) * window->devicePixelRatio());
            // The corner is the sidebar: dark in the dark appearance, light otherwise.
            const bool dark = shot.pixelColor(5, 5).lightnessF() < 0.5;
            EXPECT_EQ(dark, std::string(appearance) == "dark") << pane;
            const QString file =
                QStringLiteral("%1/settings-%2-%3.png").arg(folder, pane, appearance);
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
        }
    }
}

// On a desktop that shows no tray items the window offers the tray menu: its status line and
// commands with the menu's own texts and states, each button running the menu's action.
TEST_F(SettingsWindowTest, TrayMenuOnADesktopWithoutATray) {
    QAction status(QStringLiteral("Not ready"));
    QAction copy(QStringLiteral("Copy Last Dictation"));
    QAction quit(QStringLiteral("Quit Nelvo"));
    copy.setEnabled(false);
    copy.setStatusTip(QStringLiteral("Nothing dictated yet."));  // why, while greyed
    int copies = 0;
    int quits = 0;
    QObject::connect(&copy, &QAction::triggered, [&] { ++copies; });
    QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
    TrayMenuModel menu(&status, {&copy, &quit});
    model->setTrayMenu(&menu);
    settle();
    ASSERT_NE(item("trayMenu"), nullptr);
    EXPECT_FALSE(item("trayMenu")->isVisible());  // a tray shows the menu

    menu.setShown(true);
    settle();
    EXPECT_TRUE(item("trayMenu")->isVisible());
    EXPECT_EQ(text("trayStatus"), "Not ready");
    auto entries = visibleItems("trayEntry");
    ASSERT_EQ(entries.size(), 2);
    std::sort(entries.begin(), entries.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    EXPECT_EQ(entries[0]->property("text").toString(), "Copy Last Dictation");
    EXPECT_EQ(entries[1]->property("text").toString(), "Quit Nelvo");
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_EQ(text("trayDetail"), "Nothing dictated yet.");
    click(entries[0]);
    EXPECT_EQ(copies, 0);

    copy.setEnabled(true);
    status.setText(QStringLiteral("Hold Right Alt to dictate"));
    settle();
    EXPECT_EQ(text("trayStatus"), "Hold Right Alt to dictate");
    entries = visibleItems("trayEntry");
    std::sort(entries.begin(), entries.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    ASSERT_TRUE(entries[0]->isEnabled());
    EXPECT_FALSE(item("trayDetail")->isVisible());
    click(entries[0]);
    EXPECT_EQ(copies, 1);
    click(entries[1]);
    EXPECT_EQ(quits, 1);
    EXPECT_THAT(text("trayAdvice").toStdString(), ::testing::Not(::testing::IsEmpty()));
    EXPECT_THAT(TrayMenuModel::advice(QStringLiteral("ubuntu:GNOME")).toStdString(),
                ::testing::HasSubstr("gnome-shell-extension-appindicator"));

    menu.setShown(false);  // a tray appeared
    settle();
    EXPECT_FALSE(item("trayMenu")->isVisible());
    model->setTrayMenu(nullptr);
    settle();
}

}  // namespace
}  // namespace nelvo
