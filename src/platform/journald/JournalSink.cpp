#include "platform/journald/JournalSink.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <string>

namespace nelvo {

void JournalSink::write(LogLevel level, std::string_view message) {
    std::string text(message);
    // The journal is best effort: without it the line still reaches stderr.
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i",
                    level == LogLevel::error   ? LOG_ERR
                    : level == LogLevel::debug ? LOG_DEBUG
                                               : LOG_INFO,
                    "SYSLOG_IDENTIFIER=nelvo", "SUBSYSTEM=com.brintor.nelvo", "CATEGORY=nelvo",
                    nullptr);
}

}  // namespace nelvo
