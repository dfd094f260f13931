// The prime-field method table.
#include "prime_field.h"

#include "ec_point.h"
#include "modular.h"

namespace qxcrypto {

// The initialisers are positional and must follow the field order of PrimeFieldMethodTable. ModMul
// stands twice because it fills both slot 18 and slot 19, modMul and modMulAgain.
const PrimeFieldMethodTable PrimeFieldMethods = {
    MpInit,       MpFree,       MpFromBytes, MpToBytes,        MpCopy,    MpCompare,  MpBitLength,
    MpTestBit,    MpShiftRightBits, MpAdd,   MpAddInPlace,     MpSub,     MpSubInPlace, MontFactor,
    MontToForm,   MontFromForm, MontSqr,     MontMul,          ModMul,    ModMul,     ModInverse,
    MpMod,        ModSub,       ModAdd,      EcScratchCreate,  EcScratchDestroy, EcSetup, EcChooseDoubling,
    EcDouble,     EcAdd,        EcToAffine,
};

} // namespace qxcrypto
