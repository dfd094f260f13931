// INTERIM versions of the helpers of the printing-preferences user interface
// that are not built yet: nothing is cached.
#include "sheet_pages.h"

namespace qxpt {

void DestroyCachedIcons() {}

} // namespace qxpt
