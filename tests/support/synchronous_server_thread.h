#pragma once

// The spooler's server thread without a thread: a call runs at once, on the caller's thread,
// unless `hangs` says it hangs, as a call to a silent server does; it is then held, with every
// call behind it, until it is given up. A call given up before it ran never runs. Its waits go
// through the WaitFunction given, which is to advance the clock; `doneFd` is a made-up
// descriptor that a test's wait reports ready while `anyDone`.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/printer/spooler/server_thread.h"

namespace labelwright {

class SynchronousServerThread : public ServerThread {
 public:
  static constexpr int kDoneFd = 1000;

  SynchronousServerThread(const WaitFunction& wait, Clock& clock, std::function<bool()> hangs)
      : ServerThread(wait, clock), hangs_(std::move(hangs)) {}

  int doneFd() const override { return kDoneFd; }
  void takeDone() override {
    runQueued();
    done_ = 0;
  }
  // Whether a call has ended since `takeDone`: the descriptor would be readable.
  bool anyDone() {
    runQueued();
    return done_ > 0;
  }
  // The calls posted and not yet ended.
  std::size_t queued() const { return queue_.size(); }

 private:
  void enqueue(std::shared_ptr<Call> call) override {
    runQueued();
    queue_.push_back(std::move(call));
    runQueued();
  }

  // Runs the calls in turn, up to one that hangs; one given up since ends then, without
  // running, as the real thread ends it once the server's next step tells it to stop.
  void runQueued() {
    while (!queue_.empty()) {
      Call& front = *queue_.front();
      if (!frontHangs_) frontHangs_ = !front.givenUp() && hangs_();
      if (*frontHangs_ && !front.givenUp()) return;
      perform(front);
      queue_.pop_front();
      frontHangs_.reset();
      ++done_;
    }
  }

  std::function<bool()> hangs_;
  std::deque<std::shared_ptr<Call>> queue_;
  std::optional<bool> frontHangs_;  // whether the call at the front hangs, once asked
  int done_ = 0;
};

}  // namespace labelwright
