#include "session/SessionAdapters.h"

namespace nelvo {

void addKdeParts(SessionParts& /*parts*/, const SessionContext& /*context*/) {}

}  // namespace nelvo
