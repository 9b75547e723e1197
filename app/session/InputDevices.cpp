#include "session/SessionAdapters.h"

namespace nelvo {

void addInputDeviceParts(SessionParts& /*parts*/, const SessionContext& /*context*/, bool /*tap*/,
                         bool /*keys*/) {}

}  // namespace nelvo
