// Message boxes held back from the user for the length of one call: while
// a HeldMessageBoxes lives, a box that asks nothing (OK only) and is shown on
// the thread that made it is kept, not shown, and answered OK. An account
// that refuses what it was handed says why in such a box; the caller then
// puts that reason on its own line, after the account's tag.
//
// Boxes of other threads, and questions, go to the responder that was
// installed before (and is installed again when this ends).
//
// Thread safety: make and destroy it on one thread; texts() from that thread.
// Lifetimes nest: the innermost ends first.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace app {

class HeldMessageBoxes {
  public:
    HeldMessageBoxes();
    ~HeldMessageBoxes();
    HeldMessageBoxes(const HeldMessageBoxes&) = delete;
    HeldMessageBoxes& operator=(const HeldMessageBoxes&) = delete;

    // The texts of the boxes held so far, in order.
    std::vector<std::wstring> texts() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace app
