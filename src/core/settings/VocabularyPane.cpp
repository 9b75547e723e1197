#include "core/settings/VocabularyPane.h"

#include <algorithm>

#include "support/Text.h"

namespace nelvo {
namespace {

std::string joined(const std::vector<std::string>& words, std::size_t first,
                   std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < first; ++i) {
        if (i) out += separator;
        out += words[i];
    }
    return out;
}

std::string entries(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

}  // namespace

VocabularyPane::VocabularyPane(Vocabulary& vocabulary, Settings& settings)
    : vocabulary_(vocabulary), settings_(settings) {}

void VocabularyPane::reload() {
    terms_ = vocabulary_.terms();
    std::stable_sort(terms_.begin(), terms_.end(), [](const auto& a, const auto& b) {
        return Text::lowercased(a) < Text::lowercased(b);
    });
    corrections_.clear();
    for (const auto& [heard, correct] : vocabulary_.corrections()) {  // sorted by heard
        Rule rule{heard, correct, std::nullopt};
        if (auto guard = vocabulary_.guards().find(heard); guard != vocabulary_.guards().end()) {
            rule.scope = scopeLine(guard->second);
        }
        corrections_.push_back(std::move(rule));
    }
    changed.emit();
}

void VocabularyPane::removeTerm(const std::string& term) {
    const auto key = Text::lowercased(term);
    std::erase_if(vocabulary_.editableTerms(),
                  [&](const std::string& t) { return Text::lowercased(t) == key; });
    vocabulary_.reindex();
    vocabulary_.save();
    reload();
}

void VocabularyPane::addTerm(const std::string& term) {
    vocabulary_.add(term);
    reload();
}

void VocabularyPane::removeCorrection(const std::string& heard) {
    vocabulary_.removeCorrection(heard);
    reload();
}

void VocabularyPane::addCorrection(const std::string& heard, const std::string& correct) {
    if (!canAdd(heard, correct)) return;
    vocabulary_.addCorrection(heard, correct);
    reload();
}

bool VocabularyPane::canAdd(const std::string& heard, const std::string& correct) {
    auto blank = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
    };
    return !blank(heard) && !blank(correct);
}

void VocabularyPane::setLearnFromEdits(bool on) {
    settings_.setLearnFromEdits(on);
    changed.emit();
}

void VocabularyPane::lookForDictionary(std::optional<std::filesystem::path> file) {
    auto found = file ? WisprImport::preview(file) : WisprImport::preview();
    wisprAdded_.reset();
    if (auto* failure = std::get_if<WisprImport::Failure>(&found)) {
        wisprPreview_.reset();
        wisprError_ = failure->description();
    } else {
        wisprError_.reset();
        wisprPreview_ = std::get<WisprImport::Result>(std::move(found));
    }
    changed.emit();
}

void VocabularyPane::importPreview() {
    if (!wisprPreview_) return;
    wisprAdded_ = WisprImport::apply(*wisprPreview_, vocabulary_);
    wisprPreview_.reset();
    reload();
}

void VocabularyPane::cancelPreview() {
    wisprPreview_.reset();
    changed.emit();
}

std::optional<std::string> VocabularyPane::scopeLine(const Vocabulary::RuleGuard& guard) {
    std::string line =
        guard.near.empty() ? "only after the next fix" : "near: " + joined(guard.near, 8, ", ");
    if (!guard.notNear.empty()) line += " \u00B7 not near: " + joined(guard.notNear, 6, ", ");
    return line;
}

std::string VocabularyPane::foundLine(const WisprImport::Result& result) {
    return "Found " + entries(result.terms.size() + result.corrections.size()) + ".";
}

std::optional<std::string> VocabularyPane::skippingLine(const WisprImport::Result& result) {
    if (result.skippedSnippets.empty()) return std::nullopt;
    return "Skipping " + std::to_string(result.skippedSnippets.size()) +
           " snippets \u2014 those are typed expansions, and Nelvo has no snippet feature.";
}

std::string VocabularyPane::detailItems(const std::vector<std::string>& items) {
    std::string out = joined(items, 12, " \u00B7 ");
    if (items.size() > 12) out += " \u00B7 and " + std::to_string(items.size() - 12) + " more";
    return out;
}

std::vector<std::pair<std::string, std::string>> VocabularyPane::previewDetails(
    const WisprImport::Result& result) {
    std::vector<std::pair<std::string, std::string>> details;
    if (!result.terms.empty()) {
        details.emplace_back(std::to_string(result.terms.size()) + " words",
                             detailItems(result.terms));
    }
    if (!result.corrections.empty()) {
        std::vector<std::string> rules;
        for (const auto& [heard, correct] : result.corrections) {
            rules.push_back(heard + " \u2192 " + correct);
        }
        details.emplace_back(std::to_string(rules.size()) + " corrections", detailItems(rules));
    }
    return details;
}

std::string VocabularyPane::addedLine(int added) {
    if (added == 0) return "Nothing new \u2014 everything in that dictionary is already here.";
    return "Added " + entries(static_cast<std::size_t>(added)) + ".";
}

VocabularyPane::Flow VocabularyPane::flow(const std::vector<Size>& chips,
                                          std::optional<double> proposedWidth, double spacing) {
    const double available = proposedWidth.value_or(400);
    Flow out;
    double x = 0, rowTop = 0, rowHeight = 0;
    bool rowHasChip = false;
    for (const auto& chip : chips) {
        if (rowHasChip && x + chip.width > available) {
            rowTop += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
            rowHasChip = false;
        }
        out.positions.push_back({x, rowTop});
        x += chip.width + spacing;
        rowHeight = std::max(rowHeight, chip.height);
        rowHasChip = true;
    }
    out.size = {available, chips.empty() ? 0 : rowTop + rowHeight};
    return out;
}

}  // namespace nelvo
