#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transcription/ModelStore.h"
#include "unit/TempDir.h"

namespace nelvo {
namespace {

using Info = ModelStore::ModelInfo;

const std::vector<Info> kKnown{
    {"base.en", "ggml-base.en.bin", {"en"}, "", "", "SHA256", "", "", ""},
    {"base", "ggml-base.bin", {"en", "es"}, "", "", "SHA256", "", "", ""},
    {"tiny.en", "ggml-tiny.en.bin", {"en"}, "", "", "SHA256", "", "", ""},
};

TEST(ModelStore, TheFirstInstalledKnownModelDecidesTheLocales) {
    testing::TempDir dir;
    ModelStore store(dir.path(), kKnown);
    EXPECT_EQ(store.modelFile(), std::nullopt);
    EXPECT_FALSE(store.isInstalled("en-US"));
    testing::writeFile(dir / "ggml-tiny.en.bin", "x");
    EXPECT_EQ(store.modelFile(), dir / "ggml-tiny.en.bin");
    EXPECT_TRUE(store.isInstalled("en-GB"));
    EXPECT_FALSE(store.isInstalled("es-US"));
    testing::writeFile(dir / "ggml-base.bin", "x");
    EXPECT_EQ(store.modelFile(), dir / "ggml-base.bin");
    EXPECT_TRUE(store.isInstalled("es-US"));
    EXPECT_THAT(*store.install("fr-FR"),
                ::testing::HasSubstr("No speech model for fr-FR is installed"));
}

// Which model is fetched for the chosen languages, and which installed one is used for them.
TEST(ModelStore, RecommendsAndChoosesByTheLanguagesChosen) {
    testing::TempDir dir;
    ModelStore store(dir.path(), kKnown);
    const std::vector<std::string> english{"en-US"}, both{"en-US", "es-US"}, spanish{"es-US"};
    EXPECT_EQ(store.recommended(english)->name, "base.en");
    EXPECT_EQ(store.recommended(both)->name, "base");
    EXPECT_EQ(store.recommended(spanish)->name, "base");
    EXPECT_EQ(store.recommended({"fr-FR"}), std::nullopt);
    EXPECT_FALSE(store.covers(english));

    testing::writeFile(dir / "ggml-tiny.en.bin", "x");
    EXPECT_TRUE(store.covers(english));
    EXPECT_FALSE(store.covers(both));  // Spanish still needs a multilingual model
    testing::writeFile(dir / "ggml-base.bin", "x");
    EXPECT_TRUE(store.covers(both));
    // English alone: the preferred of the two that speak it; with Spanish, the one that speaks
    // both.
    testing::writeFile(dir / "ggml-base.en.bin", "x");
    EXPECT_EQ(store.modelFile(english), dir / "ggml-base.en.bin");
    EXPECT_EQ(store.modelFile(both), dir / "ggml-base.bin");

    // A model that did not load covers nothing until it is replaced or removed.
    store.markDamaged("ggml-base.bin");
    EXPECT_FALSE(store.covers(both));
    EXPECT_EQ(store.remove(kKnown[1]), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "ggml-base.bin"));
    EXPECT_EQ(store.damagedModel(), std::nullopt);
    EXPECT_EQ(store.modelFile(both), dir / "ggml-base.en.bin");
}

TEST(ModelStore, AMirrorTakesTheDefaultAddressesPlace) {
    testing::TempDir dir;
    ModelStore store(dir.path());
    const auto base = *store.recommended({"en-US", "es-US"});
    EXPECT_EQ(store.urlOf(base),
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
    store.setBaseURL("http://mirror.example:8080/hf");
    EXPECT_EQ(store.urlOf(base),
              "http://mirror.example:8080/hf/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
    EXPECT_EQ(store.urlOf(ModelStore::languageModelInfo()),
              "http://mirror.example:8080/hf/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/"
              "qwen2.5-0.5b-instruct-q4_k_m.gguf");
    EXPECT_EQ(base.bytes(), 142ull << 20);
}

// A host's own manifest: models it describes wholly are offered; one whose file name would leave
// the models' folder is not; a damaged file is no manifest at all.
TEST(ModelStore, AManifestFileNamesAHostsOwnModels) {
    testing::TempDir dir;
    testing::writeFile(dir / "manifest.json", R"({"speech": [
        {"name": "base", "file": "ggml-base.bin", "languages": ["en", "es"], "size": "8 MiB",
         "url": "w/ggml-base.bin", "checksumAlgorithm": "SHA1", "checksum": "ab"},
        {"name": "escape", "file": "../../.bashrc", "url": "x"},
        {"name": "hidden", "file": ".x", "url": "x"},
        {"name": "no address", "file": "a.bin"},
        "not a model"],
      "languageModel": {"name": "Tidy", "size": "1 MiB", "url": "l/t.gguf", "licence": "MIT"}})");
    auto manifest = ModelStore::readManifest(dir / "manifest.json");
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->speech.size(), 1u);
    EXPECT_EQ(manifest->speech[0].languages, (std::vector<std::string>{"en", "es"}));
    EXPECT_EQ(manifest->speech[0].checksum, "ab");
    ASSERT_TRUE(manifest->languageModel);
    EXPECT_EQ(manifest->languageModel->file, ModelStore::kLanguageModelFile);
    EXPECT_EQ(manifest->languageModel->licence, "MIT");

    testing::writeFile(dir / "damaged.json", R"({"speech": [)");
    EXPECT_EQ(ModelStore::readManifest(dir / "damaged.json"), std::nullopt);
    EXPECT_EQ(ModelStore::readManifest(dir / "absent.json"), std::nullopt);
}

// Found by fuzz_model_manifest: a size past what 64 bits hold was cast from a double out of range.
TEST(ModelStore, AManifestsSizeOutOfRangeAsksForAllTheSpaceAndNoNumberForNone) {
    testing::TempDir dir;
    testing::writeFile(dir / "manifest.json", R"({"speech": [
        {"name": "a", "file": "a.bin", "url": "a", "size": "1e30 GiB"},
        {"name": "b", "file": "b.bin", "url": "b", "size": "inf MiB"},
        {"name": "c", "file": "c.bin", "url": "c", "size": "-3 MiB"},
        {"name": "d", "file": "d.bin", "url": "d", "size": "nan KiB"},
        {"name": "e", "file": "e.bin", "url": "e", "size": "1.5 KiB"}]})");
    auto manifest = ModelStore::readManifest(dir / "manifest.json");
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->speech.size(), 5u);
    EXPECT_EQ(manifest->speech[0].bytes(), UINT64_MAX);
    EXPECT_EQ(manifest->speech[1].bytes(), UINT64_MAX);
    EXPECT_EQ(manifest->speech[2].bytes(), 0u);
    EXPECT_EQ(manifest->speech[3].bytes(), 0u);
    EXPECT_EQ(manifest->speech[4].bytes(), 1536u);
}

TEST(ModelStore, ReservationsPersist) {
    testing::TempDir dir;
    ModelStore(dir.path(), kKnown).reserve("en-US");
    ModelStore again(dir.path(), kKnown);
    EXPECT_TRUE(again.isReserved("en-US"));
    EXPECT_FALSE(again.isReserved("es-US"));
    testing::writeFile(dir / "reserved.json", "{broken");
    EXPECT_FALSE(again.isReserved("en-US"));
}

TEST(ModelStore, DigestsAFile) {
    testing::TempDir dir;
    testing::writeFile(dir / "abc", "abc");
    EXPECT_EQ(ModelStore::digest(dir / "abc", "SHA256"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ModelStore::digest(dir / "abc", "SHA1"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ModelStore::digest(dir / "missing", "SHA256"), std::nullopt);
}

TEST(ModelStore, LanguageModelIsCopiedInWithItsChecksumRecorded) {
    testing::TempDir dir;
    ModelStore store(dir / "models", kKnown);
    EXPECT_EQ(store.languageModel(), std::nullopt);

    testing::writeFile(dir / "not-a-model.gguf", "PK\x03\x04 a zip file");
    EXPECT_EQ(store.installLanguageModel(dir / "not-a-model.gguf"),
              "not-a-model.gguf is not a GGUF model");
    EXPECT_EQ(store.installLanguageModel(dir / "absent.gguf"),
              (dir / "absent.gguf").string() + " is not a file");
    EXPECT_EQ(store.languageModel(), std::nullopt);

    testing::writeFile(dir / "picked.gguf", "GGUF first");
    EXPECT_EQ(store.installLanguageModel(dir / "picked.gguf"), std::nullopt);
    auto installed = store.languageModel();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->path, dir / "models" / "language-model.gguf");
    EXPECT_EQ(installed->sha256, ModelStore::digest(dir / "picked.gguf", "SHA256"));
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "language-model.gguf.part"));

    // Another pick replaces it, checksum and all.
    testing::writeFile(dir / "other.gguf", "GGUF second");
    EXPECT_EQ(store.installLanguageModel(dir / "other.gguf"), std::nullopt);
    EXPECT_EQ(store.languageModel()->sha256, ModelStore::digest(dir / "other.gguf", "SHA256"));

    // A file put there by hand has no recorded checksum.
    std::filesystem::remove(dir / "models" / "language-model.gguf.sha256");
    EXPECT_EQ(store.languageModel()->sha256, "");
}

}  // namespace
}  // namespace nelvo
