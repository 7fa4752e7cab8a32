#pragma once

// The one thread that calls libcups, and how the program's own thread waits for it.
//
// libcups blocks the thread that calls it: in name lookups and connects, which nothing can cut
// short, and in requests to a silent server. A thread held there is outside the program's one
// wait, where the keys are read and the interrupt key is let in. So the spooler port calls
// libcups on this thread only, and the program's thread waits for each call in the printer ports'
// wait (see platform/errand.h), through the WaitFunction, woken by a descriptor this thread makes
// readable whenever a call ends. The keys, the screen and the signals stay on the program's thread:
// this one starts with every signal held back but those a crash raises (platform/crash_signals.h),
// and never calls the WaitFunction. libcups keeps its settings per thread (the password callback,
// the server, the user, the last error): they are all this thread's.
//
// Calls run one at a time, in the order they were made, so libcups is never called from two
// threads at once. Each call has a time limit on the program's clock. A call still not done
// when its limit has passed is given up: one that has not started never runs, and one under
// way is told to stop (libcups asks at every step of a wait for a silent server whether to go
// on, see `givenUp`), and whatever it returns is dropped. A name lookup cannot be told
// anything: a call stuck in one ends when the lookup does, and the calls behind it are given
// up in their turn meanwhile, each at its own limit. A task that throws (libcups out of memory,
// a std::bad_alloc of the task's own) ends its call with no result, as one given up does: the
// port then reports the printer as it does for a server that does not answer, and the thread
// goes on with the next call.
//
// So that a call given up on never reaches into what the program's thread has let go, a call
// returns plain values, and the libcups state that lasts from one call to the next (a
// connection, a destination) is held by objects that only calls touch and that are let go on
// this thread (`dispose`). Neither thread frees what the other still uses: a call's task is
// destroyed on this thread once it has run, and its result is read by the program's thread
// only once the call is done.

#include <memory>

#include "platform/printer/spooler/server_thread.h"
#include "platform/wait_function.h"
#include "terminal/clock.h"

namespace labelwright {

class CupsThread : public ServerThread {
 public:
  // Starts the thread; none when no descriptor or thread is to be had. Every wait goes
  // through `wait`, and every limit is read on `clock`.
  static std::unique_ptr<CupsThread> start(const WaitFunction& wait, Clock& clock);
  // Lets the thread end once the calls made are done, and waits a tenth of a second for that.
  // One held in a name lookup is not waited for longer: it goes on by itself, and ends when the
  // lookup does. The tenth is real time (std::chrono::steady_clock), never the program's Clock:
  // the end needs no wait through the WaitFunction and must not depend on whether the program's
  // clock moves.
  ~CupsThread() override;

  int doneFd() const override;
  void takeDone() override;

  // On the thread, for libcups's callbacks: whether the call under way has been given up.
  static bool givenUp();

 private:
  struct Shared;

  CupsThread(std::shared_ptr<Shared> shared, const WaitFunction& wait, Clock& clock);
  void enqueue(std::shared_ptr<Call> call) override;
  static void* loop(void* shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace labelwright
