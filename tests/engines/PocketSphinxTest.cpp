#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "engines/SynthesisedSpeech.h"
#include "engines/WordErrorRate.h"
#include "fakes/FakeRecognizer.h"
#include "fakes/VirtualMainLoop.h"
#include "platform/cld2/Cld2LanguageIdentifier.h"
#include "platform/pocketsphinx/Phonemizer.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "support/Text.h"
#include "support/WavFile.h"
#include "transcription/SpeechEngine.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

std::string recognise(PocketSphinxRecognizer& sphinx, const std::vector<float>& audio,
                      const std::vector<std::string>& vocabulary = {},
                      std::vector<std::string>* partials = nullptr) {
    auto t = sphinx.makeTranscriber("en-US", vocabulary);
    t->reportsVolatile = partials != nullptr;
    std::string text;
    t->onResult = [&](const RecognizedText& r) {
        if (r.isFinal) {
            text += r.text;
            for (double c : r.confidences) {
                EXPECT_GE(c, 0.0);
                EXPECT_LE(c, 1.0);
            }
        } else if (partials) {
            partials->push_back(r.text);
        }
    };
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        t->accept(std::vector<float>(audio.begin() + long(i),
                                     audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    t->finish();
    return text;
}

std::vector<float> load(const std::filesystem::path& file) {
    std::string error;
    auto audio = WavFile::read(file, error);
    EXPECT_TRUE(audio.has_value()) << file << ": " << error;
    return audio.value_or(std::vector<float>{});
}

TEST(PocketSphinx, EnglishOnlyWithTheDebianModel) {
    PocketSphinxRecognizer sphinx;
    ASSERT_TRUE(sphinx.isLoaded());
    EXPECT_EQ(sphinx.supportedLocale("en-GB"), "en-US");
    EXPECT_EQ(sphinx.supportedLocale("es-US"), std::nullopt);
    EXPECT_EQ(sphinx.bestAudioFormat({"en-US"}), (AudioFormat{16000, 1}));
    PocketSphinxRecognizer missing("/nonexistent");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.supportedLocale("en-US"), std::nullopt);
}

TEST(PocketSphinx, RecordedSpeechStaysUnderItsWordErrorRate) {
    PocketSphinxRecognizer sphinx;
    std::ifstream transcription(kLibrivox / "transcription");
    std::regex line(R"(<s> (.*) </s> \((.*)\))");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string l; std::getline(transcription, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        pairs.emplace_back(m[1], recognise(sphinx, load(kLibrivox / (m[2].str() + ".wav"))));
    }
    ASSERT_EQ(pairs.size(), 5u);
    double wer = testing::wordErrorRate(pairs);
    RecordProperty("wer", std::to_string(wer));
    EXPECT_LT(wer, 0.30) << "word error rate " << wer;  // 0.28 today
}

std::vector<float> synthesise(const std::filesystem::path& dir, const std::string& name,
                              const std::string& sentence) {
    return testing::synthesiseSpeech(dir, name, sentence);
}

TEST(PocketSphinx, SynthesisedSentencesWithPartialsAndATerm) {
    PocketSphinxRecognizer sphinx;
    testing::TempDir dir;
    const std::vector<std::string> sentences{"please send the report to the team tomorrow morning",
                                             "we need to buy milk and bread on the way home"};
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> partials;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        auto audio = synthesise(dir.path(), "s" + std::to_string(i), sentences[i]);
        pairs.emplace_back(sentences[i], recognise(sphinx, audio, {}, &partials));
    }
    double wer = testing::wordErrorRate(pairs);
    EXPECT_LT(wer, 0.55) << "word error rate " << wer << ": " << pairs[0].second << " / "
                         << pairs[1].second;  // 0.50 today
    EXPECT_FALSE(partials.empty());

    auto added = sphinx.addTerms({"Tailscale", "GitHub", "Wispr Flow"});
    EXPECT_EQ(added.at("tailscale"), "Tailscale");  // tail + scale
    EXPECT_EQ(added.at("github"), "GitHub");        // a dictionary word: spelling restored
    // Of several words, the one the dictionary lacks is added; the known one keeps its spelling.
    EXPECT_EQ(added.at("wispr"), "Wispr");
    EXPECT_FALSE(added.contains("flow"));
    EXPECT_FALSE(added.contains("wispr flow"));
}

TEST(PocketSphinx, EspeakSaysWordsTheDictionaryLacksInItsPhones) {
    const std::pair<std::string, std::string> words[] = {
        {"Nelvo", "N EH L V OW"},
        {"Kubernetes", "K Y UW B ER N IY T S"},
        {"Okonkwo", "AA K AO NG K W OW"},
        {"GitHub", "G IH T HH AH B"},  // two words to espeak-ng
    };
    auto espeak = makeEspeakPhonemizer();
    ASSERT_NE(espeak, nullptr);
    for (const auto& [word, phones] : words) EXPECT_EQ(cmuPhones(espeak->phonemes(word)), phones);

    // Dictations on several threads at once each get their own word's phones.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto own = makeEspeakPhonemizer();
            for (std::size_t i = 0; i < 50; ++i) {
                const auto& [word, phones] = words[(t + i) % std::size(words)];
                if (cmuPhones(own->phonemes(word)) != phones) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(PocketSphinx, AWordTheDictionaryLacksIsHeardOnceItIsVocabulary) {
    testing::TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"Nelvo", "please open nelvo and start the dictation"},
        {"Kubernetes", "kubernetes restarts the service when it fails"},
        {"Zelensky", "the letter from mister zelensky arrived today"},
    };
    auto words = [](const std::string& text) { return Text::splitOnWhitespace(text); };
    for (const auto& [term, sentence] : cases) {
        SCOPED_TRACE(term);
        // espeak-ng's Klatt voice: the model hears its default voice too poorly for single words.
        const auto audio =
            testing::synthesiseSpeech(dir.path(), term, sentence, 140, "en-us+klatt");
        PocketSphinxRecognizer without;
        const auto unheard = recognise(without, audio);
        EXPECT_THAT(words(Text::lowercased(unheard)),
                    ::testing::Not(::testing::Contains(Text::lowercased(term))));
        PocketSphinxRecognizer with;
        const auto heard = recognise(with, audio, {term});
        EXPECT_THAT(words(heard), ::testing::Contains(term)) << unheard;
    }
}

TEST(PocketSphinx, TwoEnglishLocalesDictateOnceAndTheEngineGoesAway) {
    // en-US and en-GB are both PocketSphinx's one English model; a repeated locale is too.
    testing::TempDir dir;
    const std::string sentence = "please send the report to the team tomorrow morning";
    const auto audio = synthesise(dir.path(), "s", sentence);
    const std::vector<std::vector<std::string>> choices{
        {"en-US", "en-GB"}, {"en-US", "en-US"}, {"en-GB", "es-US", "en-US"}};
    for (const auto& locales : choices) {
        SCOPED_TRACE(locales.size());
        testing::VirtualMainLoop loop;
        auto engine =
            std::make_unique<SpeechEngine>(loop, std::make_shared<PocketSphinxRecognizer>(),
                                           std::make_shared<testing::FakeModelInventory>(),
                                           std::make_shared<Cld2LanguageIdentifier>());
        std::optional<std::optional<UserError>> prepared;
        auto prepare = [](SpeechEngine& e, std::vector<std::string> ids,
                          std::optional<std::optional<UserError>>& out) -> Task<> {
            out = co_await e.prepare(ids);
        };
        auto p = spawn(loop, prepare(*engine, locales, prepared));
        for (int i = 0; i < 100 && !p.isDone(); ++i)
            loop.waitForPost(std::chrono::milliseconds(100));
        ASSERT_TRUE(prepared.has_value());
        ASSERT_EQ(*prepared, std::nullopt);
        EXPECT_THAT(engine->locales(), ::testing::ElementsAre("en-US"));

        auto stream = std::make_shared<AudioStream>();
        for (std::size_t i = 0; i < audio.size(); i += 1600) {
            stream->push(std::vector<float>(
                audio.begin() + long(i), audio.begin() + long(std::min(i + 1600, audio.size()))));
        }
        stream->finish();
        std::optional<std::variant<SpeechResult, UserError>> outcome;
        auto transcribe = [](SpeechEngine& e, std::shared_ptr<AudioStream> s,
                             std::optional<std::variant<SpeechResult, UserError>>& out) -> Task<> {
            out = co_await e.transcribe(s, {}, nullptr);
        };
        auto t = spawn(loop, transcribe(*engine, stream, outcome));
        for (int i = 0; i < 600 && !t.isDone(); ++i)
            loop.waitForPost(std::chrono::milliseconds(100));
        if (!outcome) {
            // The dictation is stuck: going away would wait for it for ever.
            ADD_FAILURE() << "the dictation never finished";
            (void)engine.release();
            continue;
        }
        const auto& result = std::get<SpeechResult>(*outcome);
        EXPECT_EQ(result.locale, "en-US");
        // One English transcriber heard the sentence (this one reads poorly on its own).
        EXPECT_THAT(result.text, ::testing::HasSubstr("the report"));
        engine.reset();  // returns: no transcription is left reading
    }
}

TEST(PocketSphinx, APauseFinishesAPartWhileTheKeyIsHeld) {
    // Two sentences with a pause between them: the first is final before the audio ends, so
    // only the second is left for the release; the parts join with one space.
    PocketSphinxRecognizer sphinx;
    testing::TempDir dir;
    const std::string first = "please send the report to the team tomorrow morning";
    const std::string second = "we need to buy milk and bread on the way home";
    auto audio = synthesise(dir.path(), "first", first);
    audio.resize(audio.size() + 16000 * 8 / 10, 0.f);
    auto tail = synthesise(dir.path(), "second", second);
    while (!tail.empty() && std::abs(tail.back()) < 0.003f) tail.pop_back();  // released at once
    audio.insert(audio.end(), tail.begin(), tail.end());

    auto t = sphinx.makeTranscriber("en-US", {});
    std::vector<std::string> held, afterwards;
    bool finished = false;
    t->onResult = [&](const RecognizedText& r) {
        if (r.isFinal) (finished ? afterwards : held).push_back(r.text);
    };
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        t->accept(std::vector<float>(audio.begin() + long(i),
                                     audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    finished = true;
    t->finish();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(afterwards.size(), 1u);
    EXPECT_FALSE(held[0].starts_with(" "));
    EXPECT_TRUE(afterwards[0].starts_with(" ") && !afterwards[0].starts_with("  "));
    const double wer = testing::wordErrorRate({{first, held[0]}, {second, afterwards[0]}});
    // 0.60 today; decoded as one utterance, the same audio reads about 0.8.
    EXPECT_LT(wer, 0.65) << held[0] << " /" << afterwards[0];
}

}  // namespace
}  // namespace nelvo
