/*
 * Checks done() first and then again after every poll of sleep, and returns false only after a
 * failed check past the steady-clock deadline.
 */
#include "support/WaitUntil.h"

#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout, std::chrono::milliseconds poll)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace testsupport
