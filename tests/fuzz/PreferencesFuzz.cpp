// The preference file as found on disk, read by the store and the settings built on it.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/json/JsonPreferenceStore.h"
#include "support/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nelvo;
    const auto file = fuzz::inputAsFile("preferences.json", data, size);

    auto store = std::make_shared<JsonPreferenceStore>(file);
    // A file the store could not read is kept aside whole.
    if (auto aside = fuzz::keptAside(file.parent_path(), "preferences.json")) {
        fuzz::expect(*aside == fuzz::bytes(data, size), "a damaged file is kept aside whole");
        fuzz::expect(fuzz::errorLines().count() > 0, "a damaged file is logged");
    }
    Settings settings(store);
    (void)settings.modelBaseURL();
    (void)settings.fnNoticePreview();
    const bool onboarded = !settings.hasOnboarded();
    settings.setHasOnboarded(onboarded);
    settings.setLocales({"en-US"});

    // What was set is on disk, whatever the file held before; a damaged file was kept aside.
    Settings again(std::make_shared<JsonPreferenceStore>(file));
    fuzz::expect(again.hasOnboarded() == onboarded, "a set preference survives a reload");
    fuzz::expect(again.locales() == std::vector<std::string>{"en-US"},
                 "the set languages survive a reload");
    return 0;
}
