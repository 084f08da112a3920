// StackError: the error object the SIP stack facade throws when a stack operation fails.
#pragma once

#include <stdexcept>
#include <string>

namespace sipstack {

// Status codes the facade reports (0 is success). Codes of the SIP protocol are never used here.
enum StackStatus : int {
    kStatusSuccess = 0,
    kStatusFailed = 70001,  // the stack refused the operation
    kStatusNotFound = 70002,  // no such call, account, buddy or device
    kStatusInvalidState = 70003,  // the object is not in a state that allows the operation
    kStatusInvalidArg = 70004,  // an argument the stack does not accept (address, codec id, ...)
    kStatusNotStarted = 70005,  // the stack has not been created, initialised or started
    kStatusNotSupported = 70006,  // the stack cannot do this
};

class StackError : public std::runtime_error {
public:
    StackError(int status, std::string title, std::string reason)
        : std::runtime_error(title + ": " + reason), status(status), title(std::move(title)), reason(std::move(reason))
    {
    }

    // One line with the operation, the reason and the status, for messages and logs.
    std::string info() const { return title + ": " + reason + " (status " + std::to_string(status) + ")"; }

    int status;  // one of StackStatus
    std::string title;  // the operation that failed, e.g. "Call::answer"
    std::string reason;  // why
};

}  // namespace sipstack
