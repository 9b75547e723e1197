#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Task.h"
#include "transcription/LanguageIdentifier.h"
#include "transcription/LanguageModel.h"
#include "transcription/TermLookup.h"

namespace nelvo {

class Settings;

/// The clean-up stage: prepares a transcript with deterministic text rules, asks the on-device
/// model to tidy it, and accepts the answer only when the guards find it faithful. Main thread.
class TextPolish {
  public:
    enum class Language { english, spanish };
    static std::string_view displayName(Language language);

    TextPolish(MainLoop& loop, Settings& settings, std::shared_ptr<LanguageModel> model,
               std::shared_ptr<LanguageIdentifier> identifier,
               std::shared_ptr<const TermLookup> terms);

    static TextPolish& shared();
    static void setShared(std::shared_ptr<TextPolish> polish);

    /// Prepares one pre-warmed session per configured language.
    void prewarm();
    /// The text to deliver: the accepted (and maybe re-punctuated) model answer, or the prepared
    /// transcript. Never fails.
    Task<std::string> polish(std::string text, std::string locale, Duration timeout);
    /// The transcript settled so far while the user still speaks (corrected as `polish` gets it):
    /// the model starts on it now, and `polish` of the whole transcript later evaluates only what
    /// came after. Returns at once; does nothing where `polish` would not ask the model.
    void prefill(const std::string& textSoFar, const std::string& locale);
    /// Why the model cannot be used, or none.
    std::optional<std::string> unavailableReason() const;

    /// The languages of the chosen speech locales, each once, in order; English when none.
    static std::vector<Language> configured(const Settings& settings);
    /// The language to clean a transcript up in.
    static Language from(std::string_view locale, std::string_view text,
                         const LanguageIdentifier& identifier);
    /// The clean-up instructions of a language, with the formatting block when it is on.
    static std::string instructions(Language language, bool formattingEnabled);
    /// The punctuation-pass instructions of a language.
    static std::string punctuationInstructions(Language language);
    /// 96 tokens below 192 characters, else half the character count (rounded down to even).
    static int tokenBudget(std::string_view text);

    // Text rules and guards.
    static std::string stripFillers(std::string_view text);
    static std::string expandSpokenSymbols(std::string_view text);
    /// Whether the prepared text shows something the model should fix (the fast-path screen).
    static bool fastPathFindsWork(std::string_view text);
    static std::string scrubFraming(std::string_view answer);
    static std::string stripPreamble(std::string_view answer, std::string_view raw);
    static bool isPlausibleCleanup(std::string_view raw, std::string_view cleaned,
                                   const TermLookup* terms);
    static bool keepsTheCorrection(std::string_view raw, std::string_view cleaned);
    static bool isSpellingFix(std::string_view word, const std::vector<std::string>& near);
    static bool needsPunctuationRepair(std::string_view text);

    static std::vector<std::string> bareWords(std::string_view text);
    static std::vector<std::string> meaningfulWords(std::string_view text);
    static std::vector<std::string> words(std::string_view text);
    static bool aligns(const std::vector<std::string>& a,
                       const std::vector<std::string>& withStartOf, int slack);
    static int editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            int limit);

    /// The sessions held ready, for inspection.
    std::size_t readyCount() const { return ready_.size(); }

  private:
    std::shared_ptr<LanguageModelSession> makeSession(Language language);
    Task<std::optional<std::string>> respond(std::shared_ptr<LanguageModelSession> session,
                                             std::string prompt, Duration timeout,
                                             int maximumTokens);
    Task<std::string> repairPunctuation(std::string text, Language language);

    MainLoop& loop_;
    Settings& settings_;
    std::shared_ptr<LanguageModel> model_;
    std::shared_ptr<LanguageIdentifier> identifier_;
    std::shared_ptr<const TermLookup> terms_;
    std::map<Language, std::shared_ptr<LanguageModelSession>> ready_;
};

}  // namespace nelvo
