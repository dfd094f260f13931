// Result codes of the toolkit: the public codes every toolkit call returns and
// the small method-level codes that method functions report.
#pragma once
#include <cstdint>

namespace qxcrypto {

// Public result codes (0 is success). They travel unchanged through the
// library's exports.
enum PublicCode : int32_t {
  kOk = 0,
  kErrInfoAlreadySet = 0x200,     // info set on an object that already holds info
  kErrBadInfo = 0x201,            // info parameters refused; method code 15
  kErrNotInitialised = 0x202,     // update or final before a successful init
  kErrNoInfo = 0x203,             // no info / no handler; late info type not admitted
  kErrBadAlgObject = 0x204,       // not a valid algorithm object
  kErrWrongFamily = 0x205,        // handler of another family; key kind other than 1
  kErrNoMemory = 0x206,           // allocation failed; method code 16
  kErrMethod1 = 0x207,            // method code 1; ends a resolution
  kErrMethodFailed = 0x208,       // method codes 2, 8, 14, > 20; encoder failures
  kErrMethod3 = 0x209,
  kErrMethod4 = 0x20A,
  kErrMethod18 = 0x20B,           // ends a resolution
  kErrBadData = 0x20C,            // malformed encoding or data, bad padding; code 5
  kErrNotWholeBlocks = 0x20D,     // not whole blocks at a final; truncated BER; code 6
  kErrKeyAlreadySet = 0x20E,      // the key object already holds key info
  kErrMethod13 = 0x20F,
  kErrKeyRefused = 0x210,         // empty HMAC key; code 12
  kErrNoKeyInfo = 0x211,          // the key object holds no key info
  kErrBadKeyObject = 0x212,       // not a valid key object
  kErrInfoTypeFailed = 0x213,     // an info type function failed
  kErrMethod7 = 0x215,
  kErrBadMode = 0x216,            // code 11
  kErrInfoNotFound = 0x217,       // info not on the stack; code 9
  kErrOutputTooSmall = 0x218,     // code 10
  kErrRandomNotInitialised = 0x21A,
  kErrBadRandomObject = 0x21B,
  kErrInfoNotDerivable = 0x21D,   // info not available in the requested form
  kErrKeyFormUnavailable = 0x21E, // key not available in the requested form
  kErrNoMethod = 0x221,           // no method of the chooser fits
  kErrMethod17 = 0x223,
  kErrNullData = 0x224,           // NULL data given to a digest or MAC update
  kErrMethod19 = 0x226,
  kErrMethod20 = 0x227,
  kErrNoOid = 0x228,              // no object identifier in the bytes
  kErrUnknownOid = 0x229,         // identifier not in the table
  kErrBadDerLength = 0x22A,       // invalid DER length
};

// Method-level codes (0 success, 1 to 20 failures). Only the ones the
// toolkit's own methods produce are named.
enum MethodCode : int32_t {
  kMethodOk = 0,
  kMethodBadData = 5,          // malformed data from the multiprecision layer
  kMethodNotWholeBlocks = 6,   // not a whole number of blocks at a final
  kMethodCode7 = 7,
  kMethodOutputTooSmall = 10,  // output area too small
  kMethodBadMode = 11,         // unknown padding mode or unkeyed direction
  kMethodKeyRefused = 12,      // key length refused
  kMethodBadParameters = 15,
  kMethodNoMemory = 16,        // allocation failed
};

// Maps a method-level code onto its public code; unknown codes give 0x208.
int32_t TranslateMethodCode(int32_t methodCode);

} // namespace qxcrypto
