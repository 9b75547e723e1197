#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transcription/Recognizer.h"

namespace nelvo::testing {

/// A recogniser whose transcribers report scripted results: for each locale, the provisional
/// texts reported as audio arrives (one per buffer) and the final results reported at the end.
class FakeRecognizer final : public Recognizer {
  public:
    struct Script {
        std::vector<std::string> provisional;
        std::vector<RecognizedText> finals;
    };

    class Transcriber final : public LocaleTranscriber {
      public:
        Transcriber(FakeRecognizer& owner, Script script)
            : owner_(owner), script_(std::move(script)) {}
        void accept(const std::vector<float>& samples) override {
            {
                std::unique_lock lock(owner_.mutex);
                owner_.samplesFed += samples.size();
                if (owner_.busyUntilAudioEnds) {
                    owner_.ended.wait_for(lock, std::chrono::seconds(5),
                                          [this] { return owner_.audioEndedNotices > 0; });
                    owner_.toldWhileBusy = owner_.audioEndedNotices > 0;
                }
            }
            if (next_ < script_.provisional.size())
                onResult({script_.provisional[next_++], false, {}});
        }
        void finish() override {
            for (const auto& f : script_.finals) onResult(f);
        }
        void audioEnded() override {
            std::lock_guard lock(owner_.mutex);
            ++owner_.audioEndedNotices;
            owner_.ended.notify_all();
        }

      private:
        FakeRecognizer& owner_;
        Script script_;
        std::size_t next_ = 0;
    };

    std::optional<std::string> supportedLocale(const std::string& identifier) override {
        if (!supported.contains(identifier)) return std::nullopt;
        return identifier;
    }
    std::optional<AudioFormat> bestAudioFormat(const std::vector<std::string>&) override {
        return format;
    }
    std::unique_ptr<LocaleTranscriber> makeTranscriber(
        const std::string& locale, const std::vector<std::string>& vocabulary) override {
        std::lock_guard lock(mutex);
        made.push_back(locale);
        lastVocabulary = vocabulary;
        return std::make_unique<Transcriber>(*this, scripts[locale]);
    }

    std::set<std::string> supported{"en-US", "es-US"};
    std::optional<AudioFormat> format = AudioFormat{};
    std::map<std::string, Script> scripts;
    std::mutex mutex;
    std::vector<std::string> made;
    std::vector<std::string> lastVocabulary;
    std::size_t samplesFed = 0;
    // A transcriber stays in its first `accept` until it is told the audio ended (at most 5 s).
    bool busyUntilAudioEnds = false;
    int audioEndedNotices = 0;
    bool toldWhileBusy = false;
    std::condition_variable ended;
};

/// Installed and reserved locales as the test sets them; records installs and reservations.
class FakeModelInventory final : public ModelInventory {
  public:
    bool isInstalled(const std::string& locale) override {
        return std::find(installed.begin(), installed.end(), locale) != installed.end();
    }
    std::optional<std::string> install(const std::string& locale) override {
        calls.push_back("install " + locale);
        if (installError) return installError;
        installed.push_back(locale);
        return std::nullopt;
    }
    bool isReserved(const std::string& locale) override {
        return std::find(reserved.begin(), reserved.end(), locale) != reserved.end();
    }
    void reserve(const std::string& locale) override {
        calls.push_back("reserve " + locale);
        reserved.push_back(locale);
    }
    std::vector<std::string> installed{"en-US", "es-US"};
    std::vector<std::string> reserved{"en-US", "es-US"};
    std::optional<std::string> installError;
    std::vector<std::string> calls;
};

}  // namespace nelvo::testing
