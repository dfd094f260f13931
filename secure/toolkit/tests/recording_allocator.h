// A recording allocator behind the toolkit's memory hooks: counts blocks and
// keeps, for every freed raw block, whether all its bytes were zero.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <map>
#include <vector>

#include "memory.h"

namespace qxcrypto_test {

class RecordingAllocator {
public:
  RecordingAllocator() {
    current_ = this;
    previous_ = qxcrypto::ToolkitSetAllocator({&Allocate, &Release});
  }
  ~RecordingAllocator() {
    qxcrypto::ToolkitSetAllocator(previous_);
    current_ = nullptr;
  }

  struct Freed {
    size_t userBytes;   // bytes the toolkit handed out
    bool wiped;         // every byte zero when freed
  };

  size_t live() const { return sizes_.size(); }
  const std::vector<Freed> &freed() const { return freed_; }
  // Fail the n-th allocation from now (1 = the next one); 0: none.
  void failAfter(int n) { failIn_ = n; }

private:
  static void *Allocate(size_t bytes) {
    RecordingAllocator *self = current_;
    if (self->failIn_ > 0 && --self->failIn_ == 0) return nullptr;
    void *raw = std::malloc(bytes);
    self->sizes_[raw] = bytes;
    return raw;
  }
  static void Release(void *raw) {
    RecordingAllocator *self = current_;
    auto it = self->sizes_.find(raw);
    size_t bytes = it->second;
    const unsigned char *p = static_cast<const unsigned char *>(raw);
    bool wiped = true;
    for (size_t i = 0; i < bytes; ++i) wiped = wiped && p[i] == 0;
    self->freed_.push_back({bytes - qxcrypto::kMemBlockHeader, wiped});
    self->sizes_.erase(it);
    std::free(raw);
  }

  static inline RecordingAllocator *current_ = nullptr;
  qxcrypto::ToolkitAllocator previous_{};
  std::map<void *, size_t> sizes_;
  std::vector<Freed> freed_;
  int failIn_ = 0;
};

} // namespace qxcrypto_test
