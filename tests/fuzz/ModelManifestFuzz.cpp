// A host's own model manifest (NELVO_MODEL_MANIFEST) as found on disk.

#include "fuzz/FuzzSupport.h"
#include "transcription/ModelStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto file = fuzz::inputAsFile("manifest.json", data, size);

    auto manifest = ModelStore::readManifest(file);
    if (!manifest) return 0;
    auto check = [](const ModelStore::ModelInfo& model) {
        fuzz::expect(!model.file.empty() && model.file.find('/') == std::string::npos &&
                         !model.file.starts_with("."),
                     "a model's file stays inside the models' folder");
        (void)model.bytes();
    };
    for (const auto& model : manifest->speech) check(model);
    if (manifest->languageModel) check(*manifest->languageModel);
    return 0;
}
