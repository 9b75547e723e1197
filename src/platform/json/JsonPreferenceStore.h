#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/PreferenceStore.h"

namespace nelvo {

/// Preferences kept in one JSON object on disk. Every change rewrites the file atomically (a
/// temporary file in the same folder, then a rename), so a failed write leaves the previous file
/// whole. A file that cannot be read or parsed is moved aside and the defaults load.
///
/// The file may be edited by hand while the store is in use, so a write merges rather than
/// replaces: the keys this store set or removed since it last saved take its values, every other
/// key takes what the file holds at that moment. Reads pick up hand edits too: the file is read
/// again whenever it changed on disk since the store last saw it. A file that went bad while in use
/// is left alone by reads (the values in use stay) and moved aside by the next write.
class JsonPreferenceStore final : public PreferenceStore {
  public:
    /// Reads `file` (usually `$XDG_CONFIG_HOME/nelvo/preferences.json`).
    explicit JsonPreferenceStore(std::filesystem::path file);

    std::optional<PreferenceValue> value(std::string_view key) const override;
    void set(std::string_view key, PreferenceValue value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

  private:
    using Values = std::map<std::string, PreferenceValue, std::less<>>;

    /// Tells one version of the file from another without reading it.
    struct Stamp {
        bool present = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0,
                  changedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;

    void load();
    void refresh() const;
    void keepAside(const std::string& reason);
    void applyChanges(Values& values) const;
    void save();

    std::filesystem::path file_;
    // The file's keys as last read or written, with this store's unsaved changes over them.
    mutable Values values_;
    // Keys set (a value) or removed (none) since the last successful write.
    std::map<std::string, std::optional<PreferenceValue>, std::less<>> changes_;
    // The version of the file `values_` was last taken from.
    mutable Stamp seen_;
};

}  // namespace nelvo
