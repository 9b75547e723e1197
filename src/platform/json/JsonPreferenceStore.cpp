#include "platform/json/JsonPreferenceStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "support/AtomicFile.h"
#include "support/Log.h"

namespace nelvo {
namespace {

using nlohmann::json;

PreferenceValue fromJson(const json& j) {
    switch (j.type()) {
        case json::value_t::boolean:
            return j.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return j.get<double>();
        case json::value_t::string:
            return j.get<std::string>();
        case json::value_t::array: {
            PreferenceValue::Array array;
            for (const auto& element : j) array.push_back(fromJson(element));
            return array;
        }
        default:
            return PreferenceValue::Other{};
    }
}

json toJson(const PreferenceValue& v) {
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, PreferenceValue::Array>) {
                json array = json::array();
                for (const auto& element : x) array.push_back(toJson(element));
                return array;
            } else if constexpr (std::is_same_v<T, PreferenceValue::Other>) {
                return nullptr;
            } else {
                return x;
            }
        },
        v.data());
}

/// What the file holds at one moment.
struct Contents {
    enum class State { missing, read, damaged } state = State::missing;
    std::map<std::string, PreferenceValue, std::less<>> values;
    std::string damage;  // why a damaged file cannot be used
};

Contents readContents(const std::filesystem::path& file) {
    Contents contents;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return contents;
    contents.state = Contents::State::damaged;
    auto text = AtomicFile::read(file);
    if (!text) {
        contents.damage = std::strerror(errno);
        return contents;
    }
    json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        contents.damage = "not valid JSON";
        return contents;
    }
    if (!document.is_object()) {
        contents.damage = "not a JSON object";
        return contents;
    }
    for (const auto& [key, value] : document.items()) contents.values.emplace(key, fromJson(value));
    contents.state = Contents::State::read;
    return contents;
}

}  // namespace

JsonPreferenceStore::JsonPreferenceStore(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

JsonPreferenceStore::Stamp JsonPreferenceStore::stamp() const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) return {};
    return Stamp{.present = true,
                 .device = st.st_dev,
                 .inode = st.st_ino,
                 .size = st.st_size,
                 .modifiedSeconds = st.st_mtim.tv_sec,
                 .modifiedNanoseconds = st.st_mtim.tv_nsec,
                 .changedSeconds = st.st_ctim.tv_sec,
                 .changedNanoseconds = st.st_ctim.tv_nsec};
}

void JsonPreferenceStore::load() {
    // Stamped before reading: an edit made while reading is read again on the next look.
    seen_ = stamp();
    auto contents = readContents(file_);
    if (contents.state == Contents::State::damaged) {
        keepAside(contents.damage);
        seen_ = stamp();
        return;
    }
    values_ = std::move(contents.values);
}

void JsonPreferenceStore::refresh() const {
    auto now = stamp();
    if (now == seen_) return;
    seen_ = now;
    auto contents = readContents(file_);
    if (contents.state == Contents::State::damaged) {
        // Most likely a hand edit half done: the values in use stay, and the file stays where it
        // is until a write needs its place.
        Log::error("preferences: could not read " + file_.string() + " — " + contents.damage +
                   "; the values in use stay until it reads again");
        return;
    }
    values_ = std::move(contents.values);
    applyChanges(values_);
}

void JsonPreferenceStore::keepAside(const std::string& reason) {
    auto aside = AtomicFile::keepAside(file_);
    if (!aside) {
        Log::error("preferences: could not read " + file_.string() + " — " + reason +
                   "; it could not be moved aside either, so defaults are used and changes are "
                   "not saved");
        return;
    }
    Log::error("preferences: could not read " + file_.string() + " — " + reason + "; kept it as " +
               aside->filename().string() + " and loaded the defaults");
}

void JsonPreferenceStore::applyChanges(Values& values) const {
    for (const auto& [key, change] : changes_) {
        if (change) {
            values.insert_or_assign(key, *change);
        } else if (auto it = values.find(key); it != values.end()) {
            values.erase(it);
        }
    }
}

std::optional<PreferenceValue> JsonPreferenceStore::value(std::string_view key) const {
    refresh();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void JsonPreferenceStore::set(std::string_view key, PreferenceValue value) {
    changes_.insert_or_assign(std::string(key), value);
    values_.insert_or_assign(std::string(key), std::move(value));
    save();
}

void JsonPreferenceStore::remove(std::string_view key) {
    changes_.insert_or_assign(std::string(key), std::nullopt);
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    save();
}

void JsonPreferenceStore::save() {
    // Whatever the file holds now, even when its stamp looks unchanged, is the base of the merge.
    auto before = stamp();
    auto contents = readContents(file_);
    Values merged;
    switch (contents.state) {
        case Contents::State::missing:
            break;
        case Contents::State::read:
            merged = std::move(contents.values);
            break;
        case Contents::State::damaged: {
            auto aside = AtomicFile::keepAside(file_);
            if (!aside) {
                Log::error("preferences: could not save " + file_.string() +
                           " — it does not read (" + contents.damage +
                           ") and could not be moved aside");
                seen_ = before;
                return;
            }
            Log::error("preferences: could not read " + file_.string() + " — " + contents.damage +
                       "; kept it as " + aside->filename().string() +
                       " and saved the values in use");
            merged = values_;
            break;
        }
    }
    applyChanges(merged);
    values_ = std::move(merged);
    json document = json::object();
    for (const auto& [key, value] : values_) document[key] = toJson(value);
    auto failure = AtomicFile::write(
        file_, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    if (failure) {
        // The changes stay pending, so the next write that succeeds saves them.
        Log::error("preferences: could not save " + file_.string() + " — " + *failure);
        seen_ = stamp();
        return;
    }
    changes_.clear();
    seen_ = stamp();
}

}  // namespace nelvo
