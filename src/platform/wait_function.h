#pragma once

#include <chrono>
#include <functional>

namespace labelwright {

// How a backend waits for a device. The program passes one that goes on taking in the keys
// typed meanwhile, so that each key is read when it arrives, whatever the program waits for.
//
// Waits until `fd` is ready for `events` or `timeout` has passed; with `fd` negative it only
// waits. The result is poll()'s for `fd`: above 0 ready, 0 timed out, below 0 failed with
// errno set.
using WaitFunction = std::function<int(int fd, short events, std::chrono::milliseconds timeout)>;

}  // namespace labelwright
