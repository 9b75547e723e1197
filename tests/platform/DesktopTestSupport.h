// What the tests against a real desktop share: reading the files the target window and the
// fixtures write, running a task to its end on a main loop, and a private Wayland session of
// scripts/fixture/wayland-session with its GTK target window.

#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "runtime/Task.h"

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#endif

namespace nelvo {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef QT_CORE_LIB
// Runs Qt's events in real time until `done`, at most `timeout`.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class QtMainLoop;
// Qt's events for up to 10 s, until `done`.
inline void runUntil(QtMainLoop&, const std::function<bool()>& done) {
    spinUntil(done, std::chrono::seconds(10));
}
#endif

// A test's own loop (VirtualMainLoop): its posts for up to 5 s, until `done`.
template <class Loop>
requires requires(Loop& loop) {
    loop.waitForPost(std::chrono::milliseconds(50));
}
void runUntil(Loop& loop, const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) loop.waitForPost(std::chrono::milliseconds(50));
}

/// Runs a task to its end, taking the answers as they come back to the loop.
template <class T, class Loop>
T awaitOn(Loop& loop, Task<T> task) {
    std::optional<T> out;
    auto body = [](Task<T> t, std::optional<T>& o) -> Task<> { o = co_await std::move(t); };
    spawn(loop, body(std::move(task), out));
    runUntil(loop, [&] { return out.has_value(); });
    if (!out) throw std::runtime_error("the task did not finish");
    return *out;
}

/// A private Wayland session with the GTK target window, one for a whole test program. `folder`
/// is the session's folder (its XDG_RUNTIME_DIR), where the target takes its commands and writes
/// what its fields hold.
struct WaylandSession {
    std::string parent;  // the temporary folder that holds the session's
    std::string folder;
    std::string fixture = std::string(NELVO_SOURCE_DIR) + "/scripts/fixture/wayland-session";

    /// Starts `compositor`'s session in a new folder /tmp/PREFIX-XXXXXX and takes its environment
    /// over, as a client started in it has it. False, after saying so, when it did not start.
    bool start(const std::string& compositor, const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        parent = ::mkdtemp(pattern.data());
        // A compositor that refuses root runs as nobody, in a folder below this one.
        std::filesystem::permissions(parent, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        folder = parent + "/session";
        if (std::system((fixture + " start " + folder + " " + compositor).c_str()) != 0) {
            std::fprintf(stderr, "the Wayland session did not start\n");
            std::system((fixture + " stop " + folder).c_str());
            return false;
        }
        std::istringstream env(readFile(folder + "/session.env"));
        for (std::string word; env >> word;) {
            if (const auto eq = word.find('='); eq != std::string::npos)
                ::setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/bus").c_str(), 1);
        return true;
    }

    /// Stops the session and removes its folder. False when the fixture could not stop it.
    bool stop() {
        const bool stopped = std::system((fixture + " stop " + folder).c_str()) == 0;
        std::error_code
            ignored;  // the compositor and the bus may still be taking their sockets away
        std::filesystem::remove_all(parent, ignored);
        return stopped;
    }

    /// What the target window's `field` (entry, view, password; done) holds.
    std::string field(const std::string& name) const {
        return readFile(folder + "/" + name + ".txt");
    }

    /// One key from the seat's own keyboard (the fixture's), as a person would press it:
    /// down|up|tap with an X key code.
    void key(const char* action, unsigned xKeyCode) const {
        const std::string command =
            fixture + " key " + folder + " " + action + " " + std::to_string(xKeyCode);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

}  // namespace nelvo
