#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Settings.h"
#include "support/Signal.h"
#include "transcription/Vocabulary.h"
#include "transcription/WisprImport.h"

namespace nelvo {

/// The vocabulary pane: terms as chips, correction rules with their scopes, the add rows, the
/// learning switch and the dictionary import. It mirrors `Vocabulary`, which saves every change.
class VocabularyPane {
  public:
    struct Rule {
        std::string heard;
        std::string correct;
        std::optional<std::string> scope;
        bool operator==(const Rule&) const = default;
    };

    VocabularyPane(Vocabulary& vocabulary, Settings& settings);

    const std::vector<std::string>& terms() const { return terms_; }
    const std::vector<Rule>& corrections() const { return corrections_; }
    const std::optional<WisprImport::Result>& wisprPreview() const { return wisprPreview_; }
    const std::optional<std::string>& wisprError() const { return wisprError_; }
    std::optional<int> wisprAdded() const { return wisprAdded_; }
    bool learnFromEdits() const { return settings_.learnFromEdits(); }

    /// Refills the lists from the vocabulary, sorted.
    void reload();
    /// Removes every entry equal to `term`, ignoring case.
    void removeTerm(const std::string& term);
    void addTerm(const std::string& term);
    void removeCorrection(const std::string& heard);
    /// Adds a rule when `canAdd`.
    void addCorrection(const std::string& heard, const std::string& correct);
    static bool canAdd(const std::string& heard, const std::string& correct);
    void setLearnFromEdits(bool on);

    /// Looks for the dictionary (the usual place when `file` is none).
    void lookForDictionary(std::optional<std::filesystem::path> file = std::nullopt);
    void importPreview();
    void cancelPreview();

    /// "near: … · not near: …", or none for a rule without a guard.
    static std::optional<std::string> scopeLine(const Vocabulary::RuleGuard& guard);
    /// "Found 3 entries." of a preview.
    static std::string foundLine(const WisprImport::Result& result);
    /// "Skipping 2 snippets — …", or none.
    static std::optional<std::string> skippingLine(const WisprImport::Result& result);
    /// A preview list: its title line and its items, the first 12 then " · and N more".
    static std::string detailItems(const std::vector<std::string>& items);
    /// The preview's lists as (title, items) pairs, words first.
    static std::vector<std::pair<std::string, std::string>> previewDetails(
        const WisprImport::Result& result);
    /// "Added 3 entries." or "Nothing new — …".
    static std::string addedLine(int added);

    /// The chips' flow: left to right in rows, a chip starting a new row when it would cross the
    /// available width (400 when none is proposed) and the row already holds one.
    struct Size {
        double width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Flow {
        std::vector<Point> positions;
        Size size;
        bool operator==(const Flow&) const = default;
    };
    static Flow flow(const std::vector<Size>& chips, std::optional<double> proposedWidth,
                     double spacing);

    Signal<> changed;

  private:
    Vocabulary& vocabulary_;
    Settings& settings_;
    std::vector<std::string> terms_;
    std::vector<Rule> corrections_;
    std::optional<WisprImport::Result> wisprPreview_;
    std::optional<std::string> wisprError_;
    std::optional<int> wisprAdded_;
};

}  // namespace nelvo
