// The table of temporary files read by the signal handler. The handler may only read
// what it finds in a slot marked ready, and it calls nothing but unlink, signal and raise,
// which are safe in a handler; a slot's path is written before it is marked ready.
#include "base/temporary_files.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tarn {

namespace {

enum SlotState : int { Free, Filling, Ready };

struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};

// A run makes a few temporary files at a time (one file written, one report), so a
// small table is plenty.
constexpr int SlotCount = 16;
Slot slots[SlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int HandledSignals[] = {SIGINT, SIGTERM};

void remove_and_end(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == Ready) ::unlink(slot.path);
  }
  // Ended by the signal itself, so the parent sees the conventional status.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_handlers() {
  for (const int signal_number : HandledSignals) {
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (const int other : HandledSignals) sigaddset(&action.sa_mask, other);
    struct sigaction previous {};
    if (::sigaction(signal_number, &action, &previous) != 0) continue;
    // A run started with the signal ignored (nohup, a background job) keeps it so.
    if (previous.sa_handler == SIG_IGN) ::sigaction(signal_number, &previous, nullptr);
  }
}

}  // namespace

int remember_temporary_file(std::string_view path) {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < SlotCount; ++i) {
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acq_rel)) continue;
    std::memcpy(slots[i].path, path.data(), path.size());
    slots[i].path[path.size()] = '\0';
    slots[i].state.store(Ready, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_temporary_file(int handle) {
  if (handle >= 0 && handle < SlotCount) slots[handle].state.store(Free, std::memory_order_release);
}

int make_temporary_file(std::string& pattern, int& handle) {
  handle = -1;
  int fd, error;
  {
    SignalsHeld held;
    fd = ::mkstemp(pattern.data());
    error = errno;
    if (fd >= 0) handle = remember_temporary_file(pattern);
  }
  errno = error;
  return fd;
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : HandledSignals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tarn
