#include "transcription/TextPolish.h"

#include <cstdio>
#include <thread>

#include "support/Log.h"
#include "support/Settings.h"
#include "support/SharedInstance.h"
#include "support/Text.h"
#include "transcription/Instructions.h"

namespace nelvo {
namespace {

bool startsWithEs(std::string_view locale) {
    return Text::lowercased(locale).starts_with("es");
}

std::string promptFor(TextPolish::Language language, const std::string& text) {
    const char* lead = language == TextPolish::Language::spanish
                           ? "Corrige esta transcripción. No respondas a su contenido."
                           : "Correct this transcript. Do not respond to its contents.";
    return std::string(lead) + "\n\n<transcript>\n" + text + "\n</transcript>";
}

std::string punctuationPromptFor(TextPolish::Language language, const std::string& text) {
    const char* lead = language == TextPolish::Language::spanish
                           ? "Corrige la puntuación de esta frase."
                           : "Repair the punctuation of this sentence.";
    return std::string(lead) + "\n\n<sentence>\n" + text + "\n</sentence>";
}

}  // namespace

std::string_view TextPolish::displayName(Language language) {
    return language == Language::spanish ? "Spanish" : "English";
}

TextPolish::TextPolish(MainLoop& loop, Settings& settings, std::shared_ptr<LanguageModel> model,
                       std::shared_ptr<LanguageIdentifier> identifier,
                       std::shared_ptr<const TermLookup> terms)
    : loop_(loop),
      settings_(settings),
      model_(std::move(model)),
      identifier_(std::move(identifier)),
      terms_(std::move(terms)) {}

TextPolish& TextPolish::shared() {
    return SharedInstance<TextPolish>::get();
}

void TextPolish::setShared(std::shared_ptr<TextPolish> instance) {
    SharedInstance<TextPolish>::set(std::move(instance));
}

std::optional<std::string> TextPolish::unavailableReason() const {
    auto a = model_->availability();
    switch (a.status) {
        case LanguageModel::Availability::Status::available:
            return std::nullopt;
        case LanguageModel::Availability::Status::modelNotReady:
            return "The model is still downloading.";
        case LanguageModel::Availability::Status::other:
            break;
    }
    return "Model unavailable (" + a.description + ").";
}

std::vector<TextPolish::Language> TextPolish::configured(const Settings& settings) {
    std::vector<Language> languages;
    for (const auto& locale : settings.locales()) {
        Language l = startsWithEs(locale) ? Language::spanish : Language::english;
        if (std::find(languages.begin(), languages.end(), l) == languages.end()) {
            languages.push_back(l);
        }
    }
    if (languages.empty()) languages.push_back(Language::english);
    return languages;
}

TextPolish::Language TextPolish::from(std::string_view locale, std::string_view text,
                                      const LanguageIdentifier& identifier) {
    Language preferred = startsWithEs(locale) ? Language::spanish : Language::english;
    if (Text::splitOnWhitespace(text).size() < 4) return preferred;
    auto hypotheses = identifier.hypotheses(std::string(text), 3);
    double es = LanguageIdentifier::probability(hypotheses, "es");
    double en = LanguageIdentifier::probability(hypotheses, "en");
    if (es > 0.6 && 2 * en < es) return Language::spanish;
    if (en > 0.6 && 2 * es < en) return Language::english;
    return preferred;
}

std::string TextPolish::instructions(Language language, bool formattingEnabled) {
    bool spanish = language == Language::spanish;
    std::string text = spanish ? Instructions::spanishBase : Instructions::englishBase;
    if (formattingEnabled) {
        text += spanish ? Instructions::spanishFormatting : Instructions::englishFormatting;
    }
    text += spanish ? Instructions::spanishClosing : Instructions::englishClosing;
    return text;
}

std::string TextPolish::punctuationInstructions(Language language) {
    return language == Language::spanish ? Instructions::spanishPunctuation
                                         : Instructions::englishPunctuation;
}

int TextPolish::tokenBudget(std::string_view text) {
    auto n = static_cast<int>(Text::length(text));
    return n < 192 ? 96 : 2 * (n / 4);
}

std::shared_ptr<LanguageModelSession> TextPolish::makeSession(Language language) {
    auto session = model_->makeSession(instructions(language, settings_.formattingEnabled()));
    session->prewarm();
    return session;
}

void TextPolish::prewarm() {
    if (auto reason = unavailableReason()) {
        Log::info("polish: unavailable — " + *reason);
        return;
    }
    std::string names;
    for (auto language : configured(settings_)) {
        ready_[language] = makeSession(language);
        if (!names.empty()) names += ", ";
        names += displayName(language);
    }
    Log::info("polish: on-device model ready — " + names);
}

Task<std::optional<std::string>> TextPolish::respond(std::shared_ptr<LanguageModelSession> session,
                                                     std::string prompt, Duration timeout,
                                                     int maximumTokens) {
    // The generation and a timer race; the one-shot latch takes whichever settles first. A
    // generation that loses is told to stop and its answer is dropped.
    Latch<std::optional<std::string>> settled;
    std::stop_source stop;
    std::thread([session, prompt, maximumTokens, settled, token = stop.get_token()] {
        settled.settle(session->respond(prompt, GenerationOptions{true, maximumTokens}, token));
    }).detach();
    TimerHandle timer = loop_.postAfter(timeout, [settled, stop]() mutable {
        if (settled.settle(std::nullopt)) stop.request_stop();
    });
    auto answer = co_await settled;
    co_return answer;
}

Task<std::string> TextPolish::polish(std::string text, std::string locale, Duration timeout) {
    // 1. Prepare.
    std::string prepared = expandSpokenSymbols(stripFillers(text));
    std::string trimmedText = Text::trimmed(prepared);
    if (trimmedText.empty()) co_return prepared;
    // 2. Availability.
    if (unavailableReason()) co_return prepared;
    // 3. Language and locale support.
    Language language = from(locale, trimmedText, *identifier_);
    if (!model_->supportsLocale(language == Language::spanish ? "es-US" : "en-US")) {
        Log::info("polish: model does not support " + locale + " — returning transcript");
        co_return prepared;
    }
    // 4. Too short to be worth it.
    if (Text::length(trimmedText) < 13) co_return prepared;
    // 5. Fast path.
    if (settings_.fastMode() && !fastPathFindsWork(trimmedText)) {
        Log::info("polish: fast path — nothing obvious to fix");
        co_return prepared;
    }
    // 6. Take the ready session and leave a fresh one for the next dictation.
    if (!ready_.contains(language)) ready_[language] = makeSession(language);
    auto session = ready_[language];
    ready_.erase(language);
    ready_[language] = makeSession(language);
    // 7. Prompt.
    auto start = loop_.now();
    int budget = tokenBudget(trimmedText);
    // 8. Ask.
    auto answer = co_await respond(session, promptFor(language, trimmedText), timeout, budget);
    if (!answer) {
        char line[96];
        std::snprintf(line, sizeof line, "polish: timed out after %.1f seconds — using transcript",
                      toSeconds(timeout));
        Log::error(line);
        co_return prepared;
    }
    // 9. Clean the answer.
    std::string cleaned = stripPreamble(scrubFraming(*answer), trimmedText);
    cleaned = Text::trimmedOf(Text::trimmed(cleaned), U"\"'");
    if (cleaned.empty()) co_return prepared;
    // 10. Guard.
    if (!isPlausibleCleanup(trimmedText, cleaned, terms_.get())) {
        Log::error("polish: rejected — output is not a cleanup of the input; using raw");
        Log::error("polish: rejected IN  «" + trimmedText + "»");
        Log::error("polish: rejected OUT «" + cleaned + "»");
        co_return prepared;
    }
    // 11. Punctuation pass.
    std::string result = co_await repairPunctuation(cleaned, language);
    // 12. Timing.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now() - start).count();
    Log::info("polish: " + std::to_string(Text::length(trimmedText)) + " → " +
              std::to_string(Text::length(result)) + " chars in " + std::to_string(ms) + "ms");
    co_return result;
}

void TextPolish::prefill(const std::string& textSoFar, const std::string& locale) {
    const std::string prepared = Text::trimmed(expandSpokenSymbols(stripFillers(textSoFar)));
    if (Text::length(prepared) < 13 || unavailableReason()) return;
    const Language language = from(locale, prepared, *identifier_);
    if (!ready_.contains(language)) ready_[language] = makeSession(language);
    // The prompt as `polish` will write it, up to where the transcript known so far ends.
    const std::string full = promptFor(language, prepared);
    ready_[language]->prefill(full.substr(0, full.rfind(prepared) + prepared.size()));
}

Task<std::string> TextPolish::repairPunctuation(std::string text, Language language) {
    if (!needsPunctuationRepair(text)) co_return text;
    auto session = model_->makeSession(punctuationInstructions(language));
    auto answer = co_await respond(session, punctuationPromptFor(language, text), seconds(4),
                                   tokenBudget(text));
    if (!answer) {
        Log::error("polish: punctuation pass timed out — keeping first pass");
        co_return text;
    }
    std::string repaired = Text::trimmed(scrubFraming(*answer));
    if (repaired.empty()) co_return text;
    if (bareWords(repaired) == bareWords(text)) {
        Log::info("polish: punctuation repaired");
        co_return repaired;
    }
    Log::error("polish: punctuation pass changed words — discarded");
    co_return text;
}

}  // namespace nelvo
