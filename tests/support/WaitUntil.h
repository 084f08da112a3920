// Waiting for a condition that nothing announces (a file written, a peer's socket bound, a count
// reached on another thread): it is looked at again and again until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// True as soon as done() holds, false once timeout has passed without it; done() is asked every
// poll in between.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(5));

}  // namespace testsupport
