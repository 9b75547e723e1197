// The history's nelvo.sqlite as found on disk, damaged in any way: opened, read and written.

#include "data/Database.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto file = fuzz::inputAsFile("nelvo.sqlite", data, size);
    const auto input = fuzz::bytes(data, size);

    {
        Database history(file.parent_path());
        if (!history.isOpen()) {
            fuzz::expect(fuzz::errorLines().count() > 0, "a store that stays closed says why");
            fuzz::expect(fuzz::readBytes(file) == input, "a file that does not open is untouched");
            return 0;
        }
        (void)history.count();
        (void)history.recent(5);
        (void)history.search("the", 5);
        (void)history.stats();
        (void)history.evidence("teh", "the");
        (void)history.dictationsMentioning("the");
        Dictation dictation;
        dictation.rawText = "teh quick fox";
        dictation.cleanedText = "The quick fox.";
        dictation.localeIdentifier = "en-US";
        dictation.wordCount = 3;
        dictation.injectionMethod = "typed";
        if (auto id = history.save(dictation)) {
            history.recordLanded(*id, "The quick fox!");
            history.deleteDictation(*id);
        }
        (void)history.recent(5);
    }
    return 0;
}
