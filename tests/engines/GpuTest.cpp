// The engines on a GPU through ggml's Vulkan backend, and on the CPU when there is none. ctest
// runs the GPU cases with Mesa's software Vulkan device (lavapipe) as the only driver, named in
// GGML_VK_VISIBLE_DEVICES since ggml leaves software devices out by itself, and the others with
// no Vulkan driver at all. The same model is then made to run on the CPU (NELVO_COMPUTE=cpu) in
// the same process, and both must give the same text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stop_token>

#include "engines/LlamaTestModel.h"
#include "engines/WhisperTestModel.h"
#include "fakes/CapturingLogSink.h"
#include "platform/ggml/ComputeDevice.h"
#include "platform/llama/LlamaLanguageModel.h"
#include "platform/whisper/WhisperRecognizer.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Speech-like audio: bursts of a gliding tone separated by quiet, at 16 kHz.
std::vector<float> bursts(double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000;
        const double inCycle = std::fmod(t, 1.8);
        if (inCycle < 1.2) out[i] = 0.3f * float(std::sin(2 * M_PI * (180 + 40 * inCycle) * t));
    }
    return out;
}

std::string transcribe(WhisperRecognizer& whisper, const std::string& locale,
                       const std::vector<float>& audio) {
    auto transcriber = whisper.makeTranscriber(locale, {});
    std::string text;
    transcriber->onResult = [&](const RecognizedText& r) {
        if (r.isFinal) text += r.text;
    };
    for (std::size_t i = 0; i < audio.size(); i += 1600) {
        transcriber->accept(std::vector<float>(
            audio.begin() + long(i), audio.begin() + long(std::min(i + 1600, audio.size()))));
    }
    transcriber->finish();
    return text;
}

class Compute : public ::testing::Test {
  protected:
    void SetUp() override { ::unsetenv("NELVO_COMPUTE"); }
    void TearDown() override { ::unsetenv("NELVO_COMPUTE"); }
    static void onTheCpu() { ::setenv("NELVO_COMPUTE", "cpu", 1); }

    testing::TempDir dir;
    testing::CapturedLog log;
};

// The answer to a prompt under some instructions, greedily, as the clean-up asks for it; with
// the start of the prompt evaluated ahead first when `prefilled`.
std::string answer(LlamaLanguageModel& model, const std::string& prompt, bool prefilled = false) {
    auto session = model.makeSession("Repeat the text.");
    if (prefilled) {
        session->prefill(prompt.substr(0, prompt.rfind(' ')));
        model.waitUntilIdle();
    }
    GenerationOptions options;
    options.maximumResponseTokens = 24;
    return session->respond(prompt, options, std::stop_token{}).value_or("<none>");
}

std::shared_ptr<LlamaLanguageModel> languageModel(const std::filesystem::path& file) {
    LlamaLanguageModel::Options options;
    options.locate = [file] { return LlamaModelFile{file, {}}; };
    options.threads = 1;
    options.contextLength = 2048;
    return std::make_shared<LlamaLanguageModel>(options);
}

TEST_F(Compute, OnASoftwareGpuWhisperDecodesWhatItDecodesOnTheCpu) {
    testing::writeWhisperTestModel(dir.path() / "test.bin");
    const auto audio = bursts(4);

    WhisperRecognizer gpu(dir.path() / "test.bin", 2);
    ASSERT_TRUE(gpu.isLoaded());
    EXPECT_THAT(gpu.device(), StartsWith("Vulkan0 (llvmpipe"));
    EXPECT_THAT(log.texts(), Contains(StartsWith("speech: whisper runs on Vulkan0 (llvmpipe")));

    onTheCpu();
    WhisperRecognizer cpu(dir.path() / "test.bin", 2);
    ASSERT_TRUE(cpu.isLoaded());
    EXPECT_EQ(cpu.device(), "the CPU");
    for (const char* locale : {"en-US", "es-US"}) {
        SCOPED_TRACE(locale);
        const auto onGpu = transcribe(gpu, locale, audio);
        EXPECT_FALSE(onGpu.empty());
        EXPECT_EQ(onGpu, transcribe(cpu, locale, audio));
    }
}

TEST_F(Compute, OnASoftwareGpuTheCleanUpModelAnswersAsOnTheCpu) {
    testing::writeLlamaTestModel(dir.path() / "test.gguf");
    const std::string prompt = "the meeting is at four tomorrow and then we go home";

    auto gpu = languageModel(dir.path() / "test.gguf");
    ASSERT_EQ(gpu->load(), std::nullopt);
    EXPECT_THAT(gpu->device(), StartsWith("Vulkan0 (llvmpipe"));
    EXPECT_THAT(log.texts(), Contains(StartsWith("polish: the model runs on Vulkan0 (llvmpipe")));
    // With its drafts checked in batches, from a saved instruction state, and with the prompt's
    // start evaluated ahead: every path of a request, on the GPU's cache.
    const auto first = answer(*gpu, prompt);
    EXPECT_NE(first, "<none>");
    EXPECT_EQ(answer(*gpu, prompt), first);
    EXPECT_EQ(answer(*gpu, prompt, true), first);
    EXPECT_GT(gpu->counters().prefillTokensUsed, 0);

    onTheCpu();
    auto cpu = languageModel(dir.path() / "test.gguf");
    ASSERT_EQ(cpu->load(), std::nullopt);
    EXPECT_EQ(cpu->device(), "the CPU");
    EXPECT_EQ(answer(*cpu, prompt), first);
}

TEST_F(Compute, WithoutAGpuTheEnginesRunOnTheCpuAndSaySo) {
    EXPECT_EQ(computeDevice(), std::nullopt);
    testing::writeWhisperTestModel(dir.path() / "test.bin");
    WhisperRecognizer whisper(dir.path() / "test.bin", 2);
    ASSERT_TRUE(whisper.isLoaded());
    EXPECT_FALSE(transcribe(whisper, "en-US", bursts(2)).empty());

    testing::writeLlamaTestModel(dir.path() / "test.gguf");
    auto model = languageModel(dir.path() / "test.gguf");
    ASSERT_EQ(model->load(), std::nullopt);
    EXPECT_NE(answer(*model, "the meeting is at four"), "<none>");

    EXPECT_THAT(log.texts(), Contains("speech: whisper runs on the CPU"));
    EXPECT_THAT(log.texts(), Contains("polish: the model runs on the CPU"));
}

}  // namespace
}  // namespace nelvo
