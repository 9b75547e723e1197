#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "support/HotkeyTrigger.h"

namespace nelvo {

/// The UTF-8 texts of the logic as the views' strings.
inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QStringList qList(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& line : lines) out << q(line);
    return out;
}

/// The triggers' display labels, in the order of `allHotkeyTriggers` (a picker's entries).
inline QStringList triggerLabels() {
    QStringList labels;
    for (auto t : allHotkeyTriggers) labels << q(label(t));
    return labels;
}

}  // namespace nelvo
