// The state block a preview or selection control keeps in its first window
// long (a moveable global block), and the lock it is used under.
#pragma once
#include "winapi.h"

namespace qxpt {

inline HGLOBAL WindowStateBlock(HWND window) { return HGLOBAL(GetWindowLongPtrW(window, 0)); }

// WM_CREATE of such a control: a zeroed state block of `bytes`; without one
// the control closes and 1 is returned, as WM_CREATE answers a failure.
inline LRESULT CreateWindowState(HWND window, SIZE_T bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) {
    SendMessageW(window, WM_CLOSE, 0, 0);
    return 1;
  }
  SetWindowLongPtrW(window, 0, LONG_PTR(block));
  return 0;
}

// Locks the control's state for one message; get() is null without one.
template <class State> class LockedWindowState {
public:
  explicit LockedWindowState(HWND window) : block_(WindowStateBlock(window)) {
    state_ = block_ ? static_cast<State *>(GlobalLock(block_)) : nullptr;
  }
  ~LockedWindowState() {
    if (state_) GlobalUnlock(block_);
  }
  LockedWindowState(const LockedWindowState &) = delete;
  LockedWindowState &operator=(const LockedWindowState &) = delete;
  State *get() const { return state_; }
  State *operator->() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }

private:
  HGLOBAL block_;
  State *state_;
};

} // namespace qxpt
