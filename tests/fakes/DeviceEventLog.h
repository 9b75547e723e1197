#pragma once

#include <string>
#include <vector>

#include "core/controller/Collaborators.h"

namespace nelvo::testing {

/// Writes what a device watcher reports into `events`: "arrived UID", "gone UID" (the first of
/// those that went) and "default".
inline void logDeviceEvents(DeviceEvents& watcher, std::vector<std::string>& events) {
    watcher.setCallbacks([&events](const InputDevice& d) { events.push_back("arrived " + d.uid); },
                         [&events](const std::vector<std::string>& gone) {
                             events.push_back("gone " + gone.front());
                         },
                         [&events] { events.emplace_back("default"); });
}

}  // namespace nelvo::testing
