// The composition root: builds the real adapters, hands them to the core and runs the start-up
// sequence.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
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
#include "platform/sway/SwayFocusedWindow.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "platform/x11/LinuxAccessibilityTrust.h"
#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "runtime/ThreadWorker.h"
#include "session/SessionAdapters.h"
#include "support/BuildVersion.h"
#include "support/DesktopSession.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/Settings.h"
#include "support/Text.h"
#include "transcription/ModelDownloads.h"
#include "transcription/ModelStore.h"
#include "transcription/SpeechEngine.h"
#include "transcription/SpeechSetup.h"
#include "transcription/TextPolish.h"
#include "transcription/Vocabulary.h"
#include "ui/AppWindows.h"
#include "ui/DBusControl.h"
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

// Hands a command ("show": its settings window; "toggle": hands-free dictation) to the running
// Nelvo. Whether one answered.
bool handOverToRunningInstance(int waitMs, const char* command = "show\n") {
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    if (!socket.waitForConnected(waitMs)) return false;
    socket.write(command);
    socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    return true;
}

// SIGTERM and SIGINT (a logout, `pkill nelvo`, Control-C) end Nelvo as its Quit does: what it
// changed in the desktop — a key bound in the compositor, the clipboard it lent out — goes back.
// The handler only writes to a pipe the main loop reads.
int quitPipe[2] = {-1, -1};

void quitOnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(quitPipe[1], &byte, 1);
}

void quitCleanlyOnSignals() {
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        while (::read(quitPipe[0], &byte, 1) > 0) {
        }
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = quitOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Where the session offers no typing: every delivery fails, and the text stays on the clipboard.
class NoTyping final : public KeySynthesizer {
  public:
    bool typeChunk(const std::u16string&) override { return false; }
    bool canType(const std::u16string&) override { return false; }
    bool pasteShortcut(PasteKeys) override { return false; }
    void pause(Duration) override {}
};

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
            "       nelvo --toggle\n"
            "       nelvo --install-language-model FILE\n"
            "       nelvo --help | --version\n"
            "\n"
            "Push-to-talk dictation: hold the trigger key (Right Ctrl unless the settings say\n"
            "otherwise), speak, let go, and the words are typed into the focused field. Nelvo\n"
            "runs as a tray item; starting it again shows the running one's settings window.\n"
            "\n"
            "  --debug                        also log each dictation's stage timings\n"
            "  --toggle                       start a hands-free dictation in the running Nelvo,\n"
            "                                 or end the running one (bind it to a shortcut)\n"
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
    if (argc == 2 && std::string(argv[1]) == "--toggle") {
        // No window and no display needed: the running Nelvo does the work.
        QCoreApplication core(argc, argv);
        if (handOverToRunningInstance(2000, "toggle\n")) return 0;
        std::fprintf(stderr, "nelvo: not running — start Nelvo first\n");
        return 1;
    }
    // In a Wayland session Nelvo's windows are X11 clients through Xwayland: only there can the
    // pill stay on top without ever taking the focus.
    const DesktopSession session = DesktopSession::detect();
    if (session.isWayland()) {
        if (!std::getenv("DISPLAY")) {
            std::fprintf(
                stderr,
                "nelvo: this Wayland session has no Xwayland (DISPLAY is not set); Nelvo's "
                "windows need it\n");
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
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
    auto preferences =
        std::make_shared<JsonPreferenceStore>(Paths::configFolder() / "preferences.json");
    auto settingsShared = std::make_shared<Settings>(preferences);
    Settings::setShared(settingsShared);
    Settings& settings = *settingsShared;

    // History and vocabulary.
    const auto support = Paths::supportFolder();
    auto database = std::make_shared<Database>(support);
    Database::setShared(database);
    auto vocabulary =
        std::make_shared<Vocabulary>(support, *database, std::make_shared<HunspellSpellChecker>());
    Vocabulary::setShared(vocabulary);

    // Speech: whisper when a model for the chosen languages is installed, PocketSphinx's English
    // otherwise.
    // A host with models of its own (or a test) can name them in a manifest file.
    std::optional<ModelStore::Manifest> manifest;
    if (const char* file = std::getenv("NELVO_MODEL_MANIFEST"); file && *file) {
        manifest = ModelStore::readManifest(file);
        if (!manifest)
            Log::error(std::string("speech: the model manifest ") + file + " is unreadable");
    }
    ModelStore store(support.value_or(Paths::dataHome() / "nelvo") / "models",
                     manifest ? manifest->speech : ModelStore::manifest(),
                     std::make_shared<CurlDownloader>());
    if (manifest && manifest->languageModel)
        store.setOfferedLanguageModel(*manifest->languageModel);
    if (auto base = settings.modelBaseURL()) store.setBaseURL(*base);
    auto identifier = std::make_shared<Cld2LanguageIdentifier>();
    WhisperRecognizer::routeLogs();
    // The models load on the engine's own thread: the tray item shows at once, and dictation is
    // ready once they have loaded. A model downloaded later loads there too.
    auto loadSpeech = [&store, locales = settings.locales()] {
        auto speech = SpeechSetup::choose(
            store, locales,
            [](const std::filesystem::path& model)
                -> std::variant<std::shared_ptr<Recognizer>, std::string> {
                auto whisper = std::make_shared<WhisperRecognizer>(model);
                if (!whisper->isLoaded())
                    return whisper->loadError().value_or("the model did not load");
                return whisper;
            },
            [] { return std::make_shared<PocketSphinxRecognizer>(); });
        return SpeechEngine::Parts{speech.recognizer, speech.inventory};
    };
    SpeechEngine engine(loop, loadSpeech, identifier);
    ModelDownloads downloads(loop, store);

    // Clean-up.
    LlamaLanguageModel::Options llm;
    llm.locate = [&store]() -> std::optional<LlamaModelFile> {
        auto file = store.languageModel();
        if (!file) return std::nullopt;
        return LlamaModelFile{file->path, file->sha256};
    };
    llm.downloading = [&downloads] { return downloads.isFetchingLanguageModel(); };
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

    // Keys, fields and delivery: what this session offers.
    SessionParts parts = chooseSessionParts({loop, clipboardWorker, session});
    // In a Wayland session dictation can always be started by `nelvo --toggle` (a shortcut the
    // desktop runs, or the D-Bus method), whether or not the session lets Nelvo see the key.
    CommandFallbackTap waylandTap(parts.tap.get());
    NoTyping noTyping;
    KeyboardTap& tap = session.isWayland() ? waylandTap : *parts.tap;
    HotkeyMonitor hotkeys(loop, settings, tap);
    // Under Wayland the X active window says nothing about the native windows in front. sway
    // says which window has the focus; elsewhere the focus comes from the accessibility bus alone.
    const bool xWindowsInFront = !session.isWayland();
    SwayFocusedWindow swayFocus;
    const bool swayWindowsInFront =
        session.compositor == DesktopSession::Compositor::sway && swayFocus.start();
    auto windowInFront = [&workerWindows, &swayFocus, xWindowsInFront, swayWindowsInFront] {
        if (swayWindowsInFront) return swayFocus.current();
        if (xWindowsInFront) return workerWindows.activeWindow();
        return std::optional<X11ActiveApplication::ActiveWindow>();
    };
    AtspiReader reader(accessibilityWorker,
                       [&windowInFront]() -> std::optional<AtspiReader::Window> {
                           auto window = windowInFront();
                           if (!window) return std::nullopt;
                           return AtspiReader::Window{window->pid, window->instance,
                                                      window->windowClass, window->bundleID};
                       });
    FocusInspector inspector(reader, settings);
    WorkerFocusReading focus(loop, accessibilityWorker, inspector, settings);
    KeySynthesizer& keys = parts.keys ? *parts.keys : noTyping;
    QtClipboard xClipboard(loop, clipboardWorker, [&selectionReader](auto which) {
        return selectionReader.read(which, std::chrono::milliseconds(1000));
    });
    ClipboardContents& clipboardContents =
        parts.clipboard ? *parts.clipboard : static_cast<ClipboardContents&>(xClipboard);
    Pasteboard& clipboard =
        parts.pasteboard ? *parts.pasteboard : static_cast<Pasteboard&>(xClipboard);
    TextInjector injector(loop, focus, keys, clipboardContents);
    // Under Wayland the bus gives positions inside the window only: the pill is placed as for a
    // field without a caret. The monitor it goes on is the focused window's: as the X server says
    // (with the pointer's when no window is active), or as sway does; KWin and mutter tell
    // neither, and the primary stays.
    CaretLocator caret(
        loop, accessibilityWorker, reader,
        []() -> std::optional<CaretLocator::Desktop> {
            const auto monitors = HUDPanel::monitors();
            if (monitors.empty()) return std::nullopt;
            return CaretLocator::Desktop{static_cast<double>(monitors.front()->geometry().height()),
                                         HUDPanel::frames(monitors)};
        },
        [&windowInFront, &workerWindows, xWindowsInFront]() -> WorkPlace {
            auto window = windowInFront();
            return WorkPlace{window ? window->frame : std::nullopt,
                             xWindowsInFront ? workerWindows.pointer() : std::nullopt};
        },
        xWindowsInFront);
    X11ActiveApplication activeApplication(X11ActiveApplication::standardApplicationFolders());
    QtWorkspace workspace([&activeApplication, &swayFocus, &focus, xWindowsInFront,
                           swayWindowsInFront] {
        if (swayWindowsInFront) {
            auto window = swayFocus.current();
            return window ? activeApplication.describe(*window) : FrontmostApplication{};
        }
        if (xWindowsInFront) return activeApplication.current();
        // No one else says which window is in front: the application the accessibility bus last
        // found the focus in (read for the text just delivered), by its name there.
        const auto& name = focus.lastApplication();
        return name ? activeApplication.describe({std::nullopt, *name, *name, name, std::nullopt})
                    : FrontmostApplication{};
    });
    auto fieldWatch =
        std::make_shared<FieldWatch>(loop, accessibilityWorker, reader, *database, *vocabulary);
    FieldWatch::setShared(fieldWatch);
    HUDPanel pill(settings, caret);

    DictationController controller({loop, settings, hotkeys, capture, engine, devices, pill, caret,
                                    feedback, injector, focus, clipboard, workspace, *pulse,
                                    *polish, *vocabulary, *database, *fieldWatch});
    pill.attach(controller.hud());
    // Installed from the Debian package, the program is /usr/bin/nelvo (cmake --install puts it
    // under /usr/local): the package's download replaces it.
    const bool fromPackage = QCoreApplication::applicationFilePath() == "/usr/bin/nelvo";
    Updates updates(loop, Updates::feedAddress(*preferences, BuildInfo::updateFeed),
                    BuildInfo::version, std::make_shared<CurlDownloader>(),
                    fromPackage ? Updates::Package::deb : Updates::Package::tarball);
    LinuxAccessibilityTrust trust =
        session.isWayland()
            ? LinuxAccessibilityTrust([&parts] { return parts.missingNow().empty(); },
                                      [&parts] { return parts.missingNow(); })
            : LinuxAccessibilityTrust();
    Permissions permissions(trust, *pulse);
    LaunchAtLogin launchAtLogin(Paths::configHome() / "autostart",
                                QCoreApplication::applicationFilePath().toStdString());

    AppWindows windows(
        {loop, controller, settings, permissions, launchAtLogin, updates, capture, feedback, store,
         downloads, *database, *vocabulary, clipboard,
         [] { QtWorkspace::openAccessibilitySettings(); },
         [] { QtWorkspace::openKeyboardSettings(); },
         [&session, &waylandTap] { return !session.isWayland() || waylandTap.seesKey(); }});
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
    status.showDownloads(downloads);
    status.setKeySeen(
        [&session, &waylandTap] { return !session.isWayland() || waylandTap.seesKey(); });
    // While the speech model comes, the pill says how far it got: dictation meanwhile is
    // PocketSphinx's.
    auto pillNotice = downloads.changed.connect(
        [&] { pill.setNotice(downloads.shortProgressLine().value_or("")); });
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
    auto toggle = [&controller] {
        Log::info("toggle: asked from outside");
        controller.toggle();
    };
    QObject::connect(&instance, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* peer = instance.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [&windows, &toggle, peer] {
                const QByteArray command = peer->readAll();
                if (command.startsWith("show")) windows.showWindow();
                if (command.startsWith("toggle")) toggle();
                peer->deleteLater();
            });
        }
    });
    // The same on the session bus, for desktops whose shortcuts call a D-Bus method.
    DBusControl dbusControl(QDBusConnection::sessionBus(), toggle);

    // Start-up.
    Log::info("Nelvo launched — build " + buildVersion(BuildInfo::version, BuildInfo::buildNumber));
    permissions.requestAccessibilityIfNeeded();
    controller.hud().onAction = [&controller](const HUDState::PanelAction& action) {
        controller.handle(action);
    };
    controller.onShowWindow = [&windows] { windows.showWindow(); };
    // A model that arrives while Nelvo runs is used from the next dictation: the engine loads it
    // on its own thread, and a preparation that found no language it could hear runs again.
    downloads.onInstalled = [&](const ModelStore::ModelInfo&, bool forCleanUp) {
        if (forCleanUp) {
            settings.setCleanupEnabled(true);
            polish->prewarm();
            return;
        }
        auto swap = [](SpeechEngine& e, DictationController& c, auto load) -> Task<> {
            if (auto error = co_await e.reload(load)) {
                Log::error("speech: the new model is not used \u2014 " + error->description);
                co_return;
            }
            if (!c.isPrepared()) co_await c.prepare();
        };
        spawn(loop, swap(engine, controller, loadSpeech));
    };
    auto startUp = [](DictationController& c, Settings& s, AppWindows& w,
                      ModelDownloads& d) -> Task<> {
        co_await c.prepare();
        // English dictates through PocketSphinx while the model for the chosen languages comes.
        d.prepare(s.locales(), s.downloadModelsAutomatically());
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
    auto started = spawn(loop, startUp(controller, settings, windows, downloads));

    // A recording in progress ends before the engine and the microphone go away.
    quitCleanlyOnSignals();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        hotkeys.stop();
        if (controller.isDictating()) controller.escaped();
    });
    return QApplication::exec();
}
