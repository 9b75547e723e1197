// The composition root: builds the real adapters, hands them to the core and runs the start-up
// sequence.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <string>

#include "BuildInfo.h"
#include "core/Permissions.h"
#include "core/Updates.h"
#include "core/audio/AudioCapture.h"
#include "core/audio/DeviceWatcher.h"
#include "core/audio/Feedback.h"
#include "core/controller/DictationController.h"
#include "core/delivery/CaretLocator.h"
#include "core/delivery/FocusInspector.h"
#include "core/delivery/TextInjector.h"
#include "core/delivery/WorkerFocusReading.h"
#include "core/fieldwatch/FieldWatch.h"
#include "core/keys/HotkeyMonitor.h"
#include "data/Database.h"
#include "platform/atspi/AtspiReader.h"
#include "platform/cld2/Cld2LanguageIdentifier.h"
#include "platform/glib/GLibWorker.h"
#include "platform/http/CurlDownloader.h"
#include "platform/hunspell/HunspellSpellChecker.h"
#include "platform/journald/JournalSink.h"
#include "platform/json/JsonPreferenceStore.h"
#include "platform/llama/LlamaLanguageModel.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/pulse/PulseAudioSystem.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtWorkspace.h"
#include "platform/soxr/SoxrResampler.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "platform/x11/LinuxAccessibilityTrust.h"
#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "runtime/ThreadWorker.h"
#include "support/BuildVersion.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/Settings.h"
#include "support/Text.h"
#include "transcription/ModelStore.h"
#include "transcription/SpeechEngine.h"
#include "transcription/SpeechSetup.h"
#include "transcription/TextPolish.h"
#include "transcription/Vocabulary.h"
#include "ui/AppWindows.h"
#include "ui/HUDPanel.h"
#include "ui/StatusItem.h"
#include "ui/TrayHost.h"
#include "ui/TrayMenuModel.h"

namespace {

using namespace nelvo;

// The running Nelvo of this login is found in the user's runtime folder: a lock that is held as
// long as it lives, and the socket it listens on.
QString runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString instanceName() {
    return runtimeFolder() + QStringLiteral("/nelvo.socket");
}

// Holds the lock of the one Nelvo of this login; false when another Nelvo holds it.
bool takeInstanceLock() {
    const QString path = runtimeFolder() + QStringLiteral("/nelvo.lock");
    int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no runtime folder to share: nothing to guard against
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // held until the process ends
}

// Asks a running Nelvo to show its settings window. Whether one answered.
bool handOverToRunningInstance(int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(waitMs)) return false;
    socket.write("show\n");
    socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    return true;
}

}  // namespace

// `nelvo --install-language-model FILE`: copies a GGUF instruct model in for the clean-up.
int installLanguageModel(const char* file) {
    auto support = Paths::supportFolder();
    ModelStore store(support.value_or(Paths::dataHome() / "nelvo") / "models");
    if (auto failure = store.installLanguageModel(file)) {
        std::fprintf(stderr, "nelvo: %s\n", failure->c_str());
        return 1;
    }
    std::fprintf(stderr, "nelvo: installed in %s\n", store.folder().c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: nelvo [--debug]\n"
            "       nelvo --install-language-model FILE\n"
            "       nelvo --help | --version\n"
            "\n"
            "Push-to-talk dictation: hold the trigger key (Right Ctrl unless the settings say\n"
            "otherwise), speak, let go, and the words are typed into the focused field. Nelvo\n"
            "runs as a tray item; starting it again shows the running one's settings window.\n"
            "\n"
            "  --debug                        also log each dictation's stage timings\n"
            "  --install-language-model FILE  copy a GGUF instruct model in for the clean-up\n"
            "  --help                         show this help\n"
            "  --version                      show the version and the build number\n");
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("nelvo %s\n", buildVersion(BuildInfo::version, BuildInfo::buildNumber).c_str());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--install-language-model") {
        return installLanguageModel(argv[2]);
    }
    // `--debug`: the developer's trace lines too (stage timings), for the latency benchmark.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--debug") Log::setDebug(true);
    }
    // GLib's default context is the accessibility worker's alone (see GLibWorker): Qt runs its
    // own event dispatcher.
    ::setenv("QT_NO_GLIB", "1", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nelvo"));
    QApplication::setDesktopFileName(QStringLiteral("nelvo"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!takeInstanceLock()) {
        // Another Nelvo is alive: it shows its window once its main thread is free. It is
        // never replaced by a second one.
        if (!handOverToRunningInstance(5000)) {
            std::fprintf(stderr, "nelvo: already running, and busy — try again in a moment\n");
        }
        return 0;
    }
    QLocalServer instance;
    instance.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(instanceName());  // left behind by a Nelvo that ended
    instance.listen(instanceName());

    Log::setSinks({Log::stderrSink(), std::make_shared<JournalSink>()});
    // Everything that asks other applications about their fields runs on this thread; the
    // window it looks at is read there too, over a connection of its own.
    X11ActiveApplication workerWindows(X11ActiveApplication::standardApplicationFolders());
    GLibWorker accessibilityWorker;
    // Other applications' clipboard content is read on a thread of its own too.
    X11SelectionReader selectionReader;
    ThreadWorker clipboardWorker{"app.brintor.nelvo.clipboard"};
    QtMainLoop loop;
    auto settingsShared = std::make_shared<Settings>(
        std::make_shared<JsonPreferenceStore>(Paths::configFolder() / "preferences.json"));
    Settings::setShared(settingsShared);
    Settings& settings = *settingsShared;

    // History and vocabulary.
    const auto support = Paths::supportFolder();
    auto database = std::make_shared<Database>(support);
    Database::setShared(database);
    auto vocabulary =
        std::make_shared<Vocabulary>(support, *database, std::make_shared<HunspellSpellChecker>());
    Vocabulary::setShared(vocabulary);

    // Speech: whisper when its model is installed, PocketSphinx's English otherwise.
    ModelStore store(support.value_or(Paths::dataHome() / "nelvo") / "models",
                     ModelStore::manifest(), std::make_shared<CurlDownloader>());
    auto identifier = std::make_shared<Cld2LanguageIdentifier>();
    WhisperRecognizer::routeLogs();
    // The models load on the engine's own thread: the tray item shows at once, and dictation is
    // ready once they have loaded.
    SpeechEngine engine(
        loop,
        [&store] {
            auto speech = SpeechSetup::choose(
                store,
                [](const std::filesystem::path& model)
                    -> std::variant<std::shared_ptr<Recognizer>, std::string> {
                    auto whisper = std::make_shared<WhisperRecognizer>(model);
                    if (!whisper->isLoaded())
                        return whisper->loadError().value_or("the model did not load");
                    return whisper;
                },
                [] { return std::make_shared<PocketSphinxRecognizer>(); });
            return SpeechEngine::Parts{speech.recognizer, speech.inventory};
        },
        identifier);

    // Clean-up.
    LlamaLanguageModel::Options llm;
    llm.locate = [&store]() -> std::optional<LlamaModelFile> {
        auto file = store.languageModel();
        if (!file) return std::nullopt;
        return LlamaModelFile{file->path, file->sha256};
    };
    auto languageModel = std::make_shared<LlamaLanguageModel>(llm);
    auto polish = std::make_shared<TextPolish>(
        loop, settings, languageModel, identifier,
        std::shared_ptr<const TermLookup>(vocabulary, vocabulary.get()));
    TextPolish::setShared(polish);

    // Sound.
    auto pulse = std::make_shared<PulseAudioSystem>();
    AudioCapture capture(*pulse, soxrResamplers());
    DeviceWatcher devices(loop, *pulse, capture);
    Feedback feedback(settings, pulse);

    // Keys, fields and delivery.
    X11KeyboardTap tap(loop);
    HotkeyMonitor hotkeys(loop, settings, tap);
    AtspiReader reader(accessibilityWorker,
                       [&workerWindows]() -> std::optional<AtspiReader::Window> {
                           auto window = workerWindows.activeWindow();
                           if (!window) return std::nullopt;
                           return AtspiReader::Window{window->pid, window->instance,
                                                      window->windowClass, window->bundleID};
                       });
    FocusInspector inspector(reader, settings);
    WorkerFocusReading focus(loop, accessibilityWorker, inspector, settings);
    XTestKeySynthesizer keys;
    QtClipboard clipboard(loop, clipboardWorker, [&selectionReader](auto which) {
        return selectionReader.read(which, std::chrono::milliseconds(1000));
    });
    TextInjector injector(loop, focus, keys, clipboard);
    CaretLocator caret(
        loop, accessibilityWorker, reader, []() -> std::optional<CaretLocator::Screen> {
            QScreen* screen = QGuiApplication::primaryScreen();
            if (!screen) return std::nullopt;
            return CaretLocator::Screen{static_cast<double>(screen->geometry().width()),
                                        static_cast<double>(screen->geometry().height())};
        });
    X11ActiveApplication activeApplication(X11ActiveApplication::standardApplicationFolders());
    QtWorkspace workspace([&activeApplication] { return activeApplication.current(); });
    auto fieldWatch =
        std::make_shared<FieldWatch>(loop, accessibilityWorker, reader, *database, *vocabulary);
    FieldWatch::setShared(fieldWatch);
    HUDPanel pill(settings, caret);

    DictationController controller({loop, settings, hotkeys, capture, engine, devices, pill, caret,
                                    feedback, injector, focus, clipboard, workspace, *pulse,
                                    *polish, *vocabulary, *database, *fieldWatch});
    pill.attach(controller.hud());
    Updates updates(loop, BuildInfo::updateFeed, BuildInfo::version,
                    std::make_shared<CurlDownloader>());
    LinuxAccessibilityTrust trust;
    Permissions permissions(trust, *pulse);
    LaunchAtLogin launchAtLogin(Paths::configHome() / "autostart",
                                QCoreApplication::applicationFilePath().toStdString());

    AppWindows windows({loop, controller, settings, permissions, launchAtLogin, updates, capture,
                        feedback, store, *database, *vocabulary, clipboard,
                        [] { QtWorkspace::openAccessibilitySettings(); },
                        [] { QtWorkspace::openKeyboardSettings(); }});
    auto checkForUpdates = [&] {
        updates.checkForUpdates([](const Updates::Result& result) {
            QMessageBox box(result.kind == Updates::Result::Kind::failed ? QMessageBox::Warning
                                                                         : QMessageBox::Information,
                            QStringLiteral("Nelvo"), QString::fromStdString(result.message()));
            box.exec();
        });
    };
    windows.onCheckForUpdates = checkForUpdates;
    StatusItem status(
        controller, settings, updates, clipboard,
        {[&] { windows.showWindow(); }, checkForUpdates, [] { QApplication::quit(); }});
    // The tray icon where the desktop shows tray items; elsewhere the settings window offers the
    // menu, and is shown at start-up so that Nelvo can be found and quit at all.
    TrayMenuModel trayMenu(status.statusAction(), status.windowEntries());
    windows.setTrayMenu(&trayMenu);
    TrayHost trayHost(QDBusConnection::sessionBus());
    bool trayAnswered = false;
    QObject::connect(&trayHost, &TrayHost::changed, [&](bool present) {
        status.setHostPresent(present);
        trayMenu.setShown(!present);
        if (!trayAnswered && !present && settings.hasOnboarded()) {
            Log::info("no tray on this desktop — showing settings");
            windows.showWindow();
        }
        trayAnswered = true;
    });
    QObject::connect(&instance, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* peer = instance.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&windows, peer] {
                if (peer->readAll().startsWith("show")) windows.showWindow();
                peer->deleteLater();
            });
        }
    });

    // Start-up.
    Log::info("Nelvo launched — build " + buildVersion(BuildInfo::version, BuildInfo::buildNumber));
    permissions.requestAccessibilityIfNeeded();
    controller.hud().onAction = [&controller](const HUDState::PanelAction& action) {
        controller.handle(action);
    };
    controller.onShowWindow = [&windows] { windows.showWindow(); };
    auto startUp = [](DictationController& c, Settings& s, AppWindows& w) -> Task<> {
        co_await c.prepare();
        if (s.hasOnboarded()) {
            if (!c.isReady()) {
                Log::info("setup incomplete — showing settings");
                w.showWindow();
            }
        } else {
            Log::info("first run — showing onboarding");
            w.showOnboarding();
        }
    };
    auto started = spawn(loop, startUp(controller, settings, windows));

    // A recording in progress ends before the engine and the microphone go away.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        hotkeys.stop();
        if (controller.isDictating()) controller.escaped();
    });
    return QApplication::exec();
}
