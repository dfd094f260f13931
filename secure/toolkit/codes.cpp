// Translation of method-level codes into public codes.
#include "codes.h"

namespace qxcrypto {

// The code itself is the index, so the order of the entries must follow the method codes.
int32_t TranslateMethodCode(int32_t methodCode) {
  static constexpr int32_t kTable[21] = {
      kOk,                 // 0
      kErrMethod1,         // 1
      kErrMethodFailed,    // 2
      kErrMethod3,         // 3
      kErrMethod4,         // 4
      kErrBadData,         // 5
      kErrNotWholeBlocks,  // 6
      kErrMethod7,         // 7
      kErrMethodFailed,    // 8
      kErrInfoNotFound,    // 9
      kErrOutputTooSmall,  // 10
      kErrBadMode,         // 11
      kErrKeyRefused,      // 12
      kErrMethod13,        // 13
      kErrMethodFailed,    // 14
      kErrBadInfo,         // 15
      kErrNoMemory,        // 16
      kErrMethod17,        // 17
      kErrMethod18,        // 18
      kErrMethod19,        // 19
      kErrMethod20,        // 20
  };
  // This check has to come before the lookup, because a negative code or one above 20 would read
  // outside the table. Code 21 gives kErrMethodFailed, as the listed codes 2, 8 and 14 do.
  if (methodCode < 0 || methodCode > 20) return kErrMethodFailed;
  return kTable[methodCode];
}

} // namespace qxcrypto
