#pragma once

// The hand-over of the spooler port's calls to the thread that calls the print server, and the
// program's wait for them. The real one is the libcups thread (cups_thread.h); tests put one
// behind it that runs each call at once, or holds it until it is given up.
//
// A call is posted and returns at once; the program's thread then waits for it (`await`) in the
// printer ports' wait (see platform/errand.h), woken by `doneFd`, and gives it up when its time
// is up. A call given up before it started never runs; one under way is told to stop, and
// whatever it returns is dropped. Calls run one at a time, in the order they were posted.

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/wait_function.h"
#include "terminal/clock.h"

namespace labelwright {

class ServerThread {
 public:
  using Duration = Clock::Duration;

  // What both threads see of one call.
  class Call {
   public:
    virtual ~Call() = default;
    bool done() const { return done_.load(std::memory_order_acquire); }
    bool givenUp() const { return givenUp_.load(std::memory_order_relaxed); }

   private:
    friend class ServerThread;
    // On the thread: runs the task unless the call has been given up, then destroys it.
    virtual void run() = 0;

    std::atomic<bool> done_{false};
    std::atomic<bool> givenUp_{false};
  };

  // A call that returns `Result`.
  template <typename Result>
  class Returning : public Call {
   public:
    // Once `done()`: what the task returned, none when it never ran or threw.
    std::optional<Result>& result() { return result_; }

   protected:
    std::optional<Result> result_;
  };

  template <typename Result>
  using Pending = std::shared_ptr<Returning<Result>>;

  // Every wait goes through `wait`, and every limit is read on `clock`.
  ServerThread(const WaitFunction& wait, Clock& clock) : wait_(wait), clock_(clock) {}
  virtual ~ServerThread() = default;
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Hands `task` to the thread and returns at once.
  template <typename Task>
  Pending<std::invoke_result_t<Task&>> post(Task task) {
    auto call = std::make_shared<TaskCall<Task>>(std::move(task));
    enqueue(call);
    return call;
  }

  // Waits, taking in keys, until `call` is done or `deadline` has passed; whether it is done.
  bool await(const Call& call, Duration deadline);

  // Gives up `call`: it never runs if it has not started, and one under way is told to stop.
  virtual void giveUp(Call& call) { call.givenUp_.store(true, std::memory_order_relaxed); }

  // Readable once a call has ended since `takeDone` was last called; for a wait that does not
  // wait for a call itself (see Errand::readyFd).
  virtual int doneFd() const = 0;
  virtual void takeDone() = 0;

  // Runs `task` on the thread and waits for it for up to `limit`; none when it was given up.
  template <typename Task>
  std::optional<std::invoke_result_t<Task&>> call(Duration limit, Task task) {
    auto pending = post(std::move(task));
    if (!await(*pending, clock_.now() + limit)) {
      giveUp(*pending);
      return std::nullopt;
    }
    return std::move(pending->result());
  }

  // Lets `object` go on the thread, after the calls made before.
  template <typename Object>
  void dispose(std::shared_ptr<Object> object) {
    post([held = std::move(object)] { return true; });
  }

 protected:
  // Queues `call` to be run on the thread, after those posted before.
  virtual void enqueue(std::shared_ptr<Call> call) = 0;
  // On the thread: runs `call` and marks it done.
  static void perform(Call& call) {
    call.run();
    call.done_.store(true, std::memory_order_release);
  }

 private:
  template <typename Task>
  class TaskCall : public Returning<std::invoke_result_t<Task&>> {
   public:
    explicit TaskCall(Task task) : task_(std::move(task)) {}

   private:
    void run() override {
      if (!this->givenUp()) {
        try {
          this->result_.emplace((*task_)());
        } catch (...) {
          // No result, as for a call given up; an exception let out here would end the program.
        }
      }
      task_.reset();
    }
    std::optional<Task> task_;
  };

  const WaitFunction& wait_;
  Clock& clock_;
};

}  // namespace labelwright
