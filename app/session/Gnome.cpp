#include "session/SessionAdapters.h"

namespace nelvo {

void addGnomeParts(SessionParts& /*parts*/, const SessionContext& /*context*/) {}

}  // namespace nelvo
