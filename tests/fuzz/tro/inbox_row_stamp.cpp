// The libFuzzer build's stand-in for the inbox row's stamp, which needs the random source and
// the clock: the row's id and date never come from the document. The replay links the real one.
#include "services/server/inbox_items.h"

namespace services {
void StampNewInboxRow(CT_InBox*) {}
}  // namespace services
