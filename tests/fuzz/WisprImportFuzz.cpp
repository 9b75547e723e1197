// A Wispr Flow database as the user may pick it: any bytes as flow.sqlite.

#include <variant>

#include "data/Database.h"
#include "fuzz/FuzzSupport.h"
#include "transcription/Vocabulary.h"
#include "transcription/WisprImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto file = fuzz::inputAsFile("flow.sqlite", data, size);

    auto preview = WisprImport::preview(file);
    if (auto* failure = std::get_if<WisprImport::Failure>(&preview)) {
        fuzz::expect(!failure->description().empty(), "a failed import says why");
    } else {
        Database history(std::nullopt);
        Vocabulary vocabulary(std::nullopt, history, nullptr);
        const auto& result = std::get<WisprImport::Result>(preview);
        WisprImport::apply(result, vocabulary);
        const auto terms = vocabulary.terms();
        const auto corrections = vocabulary.corrections();
        // A refused rule is counted again (as the user saw it offered), but nothing changes.
        WisprImport::apply(result, vocabulary);
        fuzz::expect(vocabulary.terms() == terms, "a second import adds no term");
        fuzz::expect(vocabulary.corrections() == corrections, "a second import changes no rule");
    }
    // The import only reads: the picked file is as it was.
    fuzz::expect(fuzz::readBytes(file) == fuzz::bytes(data, size), "the picked file is unchanged");
    return 0;
}
