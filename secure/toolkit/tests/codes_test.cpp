/*
 * Checks that TranslateMethodCode maps codes 0 to 20 by a fixed table and the tried codes outside
 * it to 0x208.
 */
#include <gtest/gtest.h>

#include "codes.h"

using namespace qxcrypto;

TEST(MethodCodes, TranslationTable) {
  const int32_t expected[21] = {0,     0x207, 0x208, 0x209, 0x20A, 0x20C, 0x20D,
                                0x215, 0x208, 0x217, 0x218, 0x216, 0x210, 0x20F,
                                0x208, 0x201, 0x206, 0x223, 0x20B, 0x226, 0x227};
  for (int32_t code = 0; code <= 20; ++code)
    EXPECT_EQ(TranslateMethodCode(code), expected[code]) << "method code " << code;
  // 0x218 is a result in the table, not a valid input.
  for (int32_t code : {21, 0x218, -1, 1000})
    EXPECT_EQ(TranslateMethodCode(code), 0x208) << "method code " << code;
}
