// INTERIM: the prolog, set-up and page injections come with issue 73; until
// then they write nothing and succeed. Replaced, and this file deleted, by it.
#include "injections.h"

namespace psrender {

BOOL InjectPrologStart(PDEVOBJ, IPrintOemDriverPS *) { return TRUE; }
BOOL InjectSetupStart(PDEVOBJ, IPrintOemDriverPS *) { return TRUE; }
BOOL InjectPageSetupEnd(PDEVOBJ, IPrintOemDriverPS *) { return TRUE; }

} // namespace psrender
