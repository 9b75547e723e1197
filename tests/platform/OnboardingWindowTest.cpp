// The onboarding window's QML under Qt's offscreen platform, walked through with its own buttons.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/Permissions.h"
#include "fakes/FakeControllerPorts.h"
#include "fakes/MemoryPreferenceStore.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/QuickScene.h"
#include "support/Settings.h"
#include "ui/AppWindows.h"
#include "ui/OnboardingModel.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

// Half a model, then nothing until it is stopped.
class HalfwayDownloader final : public Downloader {
  public:
    std::optional<std::string> fetch(const std::string&, const std::filesystem::path&,
                                     const Progress& progress, std::stop_token stop) override {
        progress(71 << 20, 142 << 20);
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait(lock, stop, [] { return false; });
        return "stopped";
    }
};

class OnboardingWindowTest : public ::testing::Test {
  protected:
    Settings settings{std::make_shared<testing::MemoryPreferenceStore>()};
    testing::FakeAccessibilityTrust trust;
    testing::FakeMicrophoneAccess microphone;
    Permissions permissions{trust, microphone};
    int rearmed = 0;
    int finished = 0;
    int settingsOpened = 0;
    bool multilingual = false;
    ModelDownloads* downloads = nullptr;
    std::unique_ptr<OnboardingModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    void open() {
        model = std::make_unique<OnboardingModel>(
            OnboardingModel::Parts{settings,
                                   permissions,
                                   [this] { ++rearmed; },
                                   {},
                                   [this] { ++finished; },
                                   [this] { ++settingsOpened; },
                                   [this] { return multilingual; },
                                   downloads});
        engine = std::make_unique<QQmlApplicationEngine>();
        window = AppWindows::buildOnboardingWindow(*model, *engine);
        ASSERT_NE(window, nullptr) << "the onboarding view did not load";
        window->show();
        window->requestActivate();
        settle();
    }
    void settle() { testing::settle(); }
    QQuickItem* item(const QString& name) {
        for (auto* i : testing::sceneItems(window)) {
            if (i->objectName() == name && i->isVisible()) return i;
        }
        return nullptr;
    }
    void click(const QString& name) {
        auto* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        testing::clickCentre(window, target);
    }
    QString counter() { return item("counter")->property("text").toString(); }
};

// The first step names the model coming, its size and how far it got; once it is there, the line
// goes.
TEST_F(OnboardingWindowTest, TheFirstStepShowsTheModelDownload) {
    testing::TempDir dir;
    testing::VirtualMainLoop loop;
    ModelStore store(dir.path(), ModelStore::manifest(), std::make_shared<HalfwayDownloader>());
    ModelDownloads coming(loop, store);
    downloads = &coming;
    open();
    EXPECT_EQ(item("download-line"), nullptr);
    coming.prepare({"en-US"}, true);
    for (int i = 0; i < 50 && coming.state().progress < 0.5; ++i) {
        loop.waitForPost(std::chrono::milliseconds(100));
        settle();
    }
    settle();
    ASSERT_NE(item("download-line"), nullptr);
    EXPECT_EQ(item("download-line")->property("text").toString().toStdString(),
              "Downloading the whisper base.en speech model (142 MiB) \u2014 50%");
    EXPECT_DOUBLE_EQ(item("download-progress")->property("value").toDouble(), 0.5);
    coming.cancel();
    for (int i = 0; i < 50 && coming.isDownloading(); ++i) {
        loop.waitForPost(std::chrono::milliseconds(100));
        settle();
    }
    settle();
    EXPECT_EQ(item("download-line"), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    model.reset();
    engine.reset();
}

TEST_F(OnboardingWindowTest, OpenSettingsOnlyWhenTurningTheBusOnWasNotEnough) {
    // Turning the bus on is enough: granted at once, the row shows it, no settings open.
    trust.trusted = false;
    trust.grantsOnRequest = true;
    open();
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    click("permission-1");
    settle();
    EXPECT_EQ(settingsOpened, 0);
    EXPECT_EQ(item("permission-1"), nullptr);

    // It is not: the desktop's accessibility settings open.
    trust.trusted = false;
    trust.grantsOnRequest = false;
    QMetaObject::invokeMethod(model.get(), "recheck");
    settle();
    ASSERT_NE(item("permission-1"), nullptr);
    click("permission-1");
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_NE(item("permission-1"), nullptr);
    // Granted there: the row follows once the window is active again.
    trust.trusted = true;
    window->requestActivate();
    QMetaObject::invokeMethod(model.get(), "recheck");
    settle();
    EXPECT_EQ(item("permission-1"), nullptr);
    EXPECT_NE(item("footer-Continue"), nullptr);
}

TEST_F(OnboardingWindowTest, ThreeStepsToDone) {
    trust.trusted = false;
    open();
    EXPECT_EQ(window->title(), "Welcome to Nelvo");
    EXPECT_EQ(window->size(), QSize(520, 460));
    EXPECT_EQ(counter(), "1 of 3");
    QTest::keyClick(window, Qt::Key_Return);  // Continue takes Return
    settle();
    EXPECT_EQ(counter(), "2 of 3");

    // Accessibility missing: its row offers its button and "Skip for now" goes on, re-reading it.
    EXPECT_NE(item("permission-1"), nullptr);
    EXPECT_EQ(item("permission-0"), nullptr);  // the microphone is granted
    EXPECT_EQ(item("footer-Continue"), nullptr);
    trust.trusted = true;
    click("footer-Skip for now");
    EXPECT_EQ(counter(), "3 of 3");
    click("footer-Back");
    EXPECT_EQ(counter(), "2 of 3");
    EXPECT_NE(item("footer-Continue"), nullptr);  // both granted now
    click("footer-Continue");

    // Try it: anything in the area turns "Finish later" into "Done", for good.
    EXPECT_EQ(item("doneLine"), nullptr);
    EXPECT_NE(item("footer-Finish later"), nullptr);
    auto* area = item("tryIt");
    ASSERT_NE(area, nullptr);
    area->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_H);
    settle();
    EXPECT_NE(item("doneLine"), nullptr);
    area->setProperty("text", "");
    settle();
    EXPECT_NE(item("footer-Done"), nullptr);
    EXPECT_EQ(finished, 0);
    click("footer-Done");
    EXPECT_EQ(finished, 1);
}

TEST_F(OnboardingWindowTest, TheTriggerCanBeChangedWhereItIsTried) {
    open();
    click("footer-Continue");
    click("footer-Continue");
    EXPECT_EQ(item("triggerPicker")->property("displayText").toString(), "Right Ctrl");
    QMetaObject::invokeMethod(item("triggerPicker"), "activated", Q_ARG(int, 1));
    settle();
    EXPECT_EQ(settings.trigger(), HotkeyTrigger::rightOption);
    EXPECT_EQ(item("triggerPicker")->property("displayText").toString(), "Right Alt");
    EXPECT_EQ(rearmed, 1);
}

}  // namespace
}  // namespace nelvo
