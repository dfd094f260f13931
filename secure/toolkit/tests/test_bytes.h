// Byte-string helpers for the toolkit tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qxcrypto::test {

using Bytes = std::vector<uint8_t>;

// Hex digits to bytes; spaces are ignored.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char ch : text) {
    if (ch == ' ') continue;
    const int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace qxcrypto::test
