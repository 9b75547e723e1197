#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/TempDir.h"

namespace nelvo::testing {

/// tests/tools/model-server.py for the length of a test: a model host on 127.0.0.1 serving
/// `root`, with range requests and the misbehaviours a test asks for ("--drop-first",
/// "--state-sha256", "--hold FILE", "--log FILE").
class ModelServer {
  public:
    ModelServer(const std::filesystem::path& script, const std::filesystem::path& root,
                std::vector<std::string> options = {}) {
        const auto portFile = scratch_ / "port";
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<std::string> words{"python3", script.string(), root.string(),
                                           portFile.string()};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200 && !std::filesystem::exists(portFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        std::ifstream in(portFile);
        in >> port_;
    }
    ~ModelServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    bool started() const { return port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    TempDir scratch_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace nelvo::testing
