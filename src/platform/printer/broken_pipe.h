#pragma once

#include <signal.h>

namespace labelwright {

// Holds SIGPIPE back while it lives, and takes off again one that was raised meanwhile, so
// that a write to a pipe or socket whose far end has gone fails with EPIPE and does nothing
// else, whatever the rest of the program does with signals. A SIGPIPE the caller was holding
// back already is left to the caller.
class BrokenPipeHeldBack {
 public:
  BrokenPipeHeldBack();
  ~BrokenPipeHeldBack();
  BrokenPipeHeldBack(const BrokenPipeHeldBack&) = delete;
  BrokenPipeHeldBack& operator=(const BrokenPipeHeldBack&) = delete;

 private:
  sigset_t brokenPipe_;
  sigset_t previous_;
};

}  // namespace labelwright
