#include "session/SessionAdapters.h"

namespace nelvo {

void addSwayParts(SessionParts& /*parts*/, const SessionContext& /*context*/) {}

}  // namespace nelvo
