#include "platform/printer/spooler/cups_thread.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/crash_signals.h"

namespace labelwright {
namespace {

// libcups's deepest calls keep buffers of 32 KiB on the stack, a few deep; the C library's name
// lookup a few more. A small stack keeps the program within a tight address-space limit.
constexpr std::size_t kStackSize = 512 * 1024;

// How long the program's thread waits for this one to end when the port goes: time enough to
// close the connections still open, not a name lookup's. Real time, on the steady clock.
constexpr std::chrono::milliseconds kEndLimit{100};

// The call under way on the thread, for libcups's callbacks.
thread_local const CupsThread::Call* tCurrentCall = nullptr;

}  // namespace

// What the two threads share, kept alive by both: by the thread for as long as it runs, which
// may be after the program's side has gone.
struct CupsThread::Shared {
  explicit Shared(int fd) : doneFd(fd) {}
  ~Shared() { ::close(doneFd); }

  std::mutex mutex;
  std::condition_variable wake;   // a call came, or the thread is to end
  std::condition_variable ended;  // the thread has ended
  std::deque<std::shared_ptr<Call>> calls;
  bool stopping = false;
  bool hasEnded = false;
  // Readable once a call has ended since the program's thread last read it.
  const int doneFd;
};

std::unique_ptr<CupsThread> CupsThread::start(const WaitFunction& wait, Clock& clock) {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  auto shared = std::make_shared<Shared>(fd);

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setstacksize(&attributes, kStackSize);
  // Every signal sent to the program goes to the program's thread, which lets the handled ones
  // in in its wait: this thread starts with all of them held back, and never lets one in. All
  // but the crash signals: one raised by a fault here must reach the handler that puts the
  // terminal back, and a crash signal held back would kill the program without it.
  sigset_t held;
  sigset_t kept;
  sigfillset(&held);
  for (int signo : kCrashSignals)
    sigdelset(&held, signo);
  pthread_sigmask(SIG_SETMASK, &held, &kept);
  auto* handed = new std::shared_ptr<Shared>(shared);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &CupsThread::loop, handed);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete handed;
    return nullptr;
  }
  // The thread is never joined: it tells the program's side when it has ended instead, so that
  // one held in a name lookup can be left to end by itself.
  pthread_detach(thread);
  return std::unique_ptr<CupsThread>(new CupsThread(std::move(shared), wait, clock));
}

CupsThread::CupsThread(std::shared_ptr<Shared> shared, const WaitFunction& wait, Clock& clock)
    : ServerThread(wait, clock), shared_(std::move(shared)) {}

CupsThread::~CupsThread() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_one();
  shared_->ended.wait_until(lock, std::chrono::steady_clock::now() + kEndLimit,
                            [this] { return shared_->hasEnded; });
}

void CupsThread::enqueue(std::shared_ptr<Call> call) {
  std::lock_guard lock(shared_->mutex);
  shared_->calls.push_back(std::move(call));
  shared_->wake.notify_one();
}

int CupsThread::doneFd() const {
  return shared_->doneFd;
}

void CupsThread::takeDone() {
  std::uint64_t ended = 0;
  [[maybe_unused]] ssize_t got = ::read(shared_->doneFd, &ended, sizeof ended);
}

bool CupsThread::givenUp() {
  return tCurrentCall != nullptr && tCurrentCall->givenUp();
}

void* CupsThread::loop(void* handed) {
  std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(handed));
  delete static_cast<std::shared_ptr<Shared>*>(handed);
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->calls.empty(); });
      if (shared->calls.empty()) break;
      call = std::move(shared->calls.front());
      shared->calls.pop_front();
    }
    tCurrentCall = call.get();
    perform(*call);
    tCurrentCall = nullptr;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t put = ::write(shared->doneFd, &one, sizeof one);
  }
  std::lock_guard lock(shared->mutex);
  shared->hasEnded = true;
  shared->ended.notify_all();
  return nullptr;
}

}  // namespace labelwright
