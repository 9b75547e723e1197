// The vocabulary's three files as found on disk: the input holds them one after another, split at
// NUL bytes (vocabulary.json, corrections.json, contexts.json; a missing part is a missing file).

#include "data/Database.h"
#include "fuzz/FuzzSupport.h"
#include "transcription/Vocabulary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto& folder = fuzz::freshFolder();
    std::string_view input = fuzz::bytes(data, size);
    const char* const names[] = {"vocabulary.json", "corrections.json", "contexts.json"};
    std::vector<std::string> written;
    for (const char* name : names) {
        if (input.empty()) break;
        auto end = input.find('\0');
        written.emplace_back(input.substr(0, end));
        fuzz::writeBytes(folder / name, written.back());
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }

    Database history(std::nullopt);
    Vocabulary vocabulary(folder, history, nullptr);
    // A file that did not read is kept aside whole before the defaults replace it.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (auto aside = fuzz::keptAside(folder, names[i])) {
            fuzz::expect(*aside == written[i], "a damaged vocabulary file is kept aside whole");
        }
    }
    (void)vocabulary.applyCorrections("teh quick brown fox, soup base and github");
    for (const auto& [heard, correct] : vocabulary.corrections()) {
        (void)vocabulary.applyCorrections("so " + heard + " then " + correct + ".");
    }
    vocabulary.add("Nelvo");
    vocabulary.learn("kubernetes", "Kubernetes", "we deploy kubernetes today");

    // Whatever was read, what is on disk now reads back as the same vocabulary.
    Vocabulary reloaded(folder, history, nullptr);
    fuzz::expect(reloaded.terms() == vocabulary.terms(), "the terms survive a reload");
    fuzz::expect(reloaded.corrections() == vocabulary.corrections(),
                 "the corrections survive a reload");
    fuzz::expect(reloaded.guards() == vocabulary.guards(), "the guards survive a reload");
    return 0;
}
