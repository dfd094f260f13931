// The prime-field method table.
#include "prime_field.h"

#include "modular.h"

namespace qxcrypto {

// Slots 24 to 30 are the point operations of the elliptic-curve arithmetic.
const PrimeFieldMethodTable PrimeFieldMethods = {
    MpInit,       MpFree,       MpFromBytes, MpToBytes,        MpCopy,    MpCompare,  MpBitLength,
    MpTestBit,    MpShiftRightBits, MpAdd,   MpAddInPlace,     MpSub,     MpSubInPlace, MontFactor,
    MontToForm,   MontFromForm, MontSqr,     MontMul,          ModMul,    ModMul,     ModInverse,
    MpMod,        ModSub,       ModAdd,      nullptr,          nullptr,   nullptr,    nullptr,
    nullptr,      nullptr,      nullptr,
};

} // namespace qxcrypto
