// Temporary files that an interrupted run must not leave behind: their names are kept
// where a signal handler can read them, and SIGINT or SIGTERM removes them before the
// process ends as the signal would have ended it.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

namespace tarn {

// mkstemp(`pattern`), the file made remembered at once (its handle in `handle`): no
// signal can come between the two. The descriptor, or -1 with errno set.
int make_temporary_file(std::string& pattern, int& handle);

// Remembers `path` (a file this process just made) until `forget_temporary_file` with the
// handle returned; -1 when there is no room or the path is too long, and the file then goes
// unremoved by a signal. The first call installs the handlers (a signal ignored when the
// program started stays ignored).
int remember_temporary_file(std::string_view path);
void forget_temporary_file(int handle);

// SIGINT and SIGTERM held back while it lives: a write that must not stop half way (a file
// rewritten in place) runs inside one, and a signal that came meanwhile acts at its end.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();

 private:
  sigset_t previous_;
};

}  // namespace tarn
