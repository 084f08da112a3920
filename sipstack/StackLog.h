// The stack's log: every line that liblinphone and its libraries (belle-sip, mediastreamer2, oRTP,
// all logging through bctoolbox) write goes into one file readable by its owner only, never to the
// terminal. The lines carry whole SIP messages, customer records included.
//
// Contract:
// - OpenStackLog(path, capBytes) sends the lines to path from now on. The file is created with mode
//   0600 (opened for appending when it exists); when a line would take it past capBytes it is renamed
//   to path + ".1" (replacing the older one) and a new file is begun, so the log never takes more than
//   about twice the cap. An empty path, or a file that cannot be opened, drops the lines.
// - Process-wide and thread-safe: the stack logs from its own thread and from the media threads.
// - Takes the place of bctoolbox's own output to standard output and standard error.
// - It is the program's log too: WriteProgramLogLine(text) adds a line of the program's own
//   ("tarvo-warning-" before the text) to the same file, or drops it as the stack's lines are dropped.
//   Such lines carry ids, never a customer's data.
#pragma once

#include <cstddef>
#include <string>

namespace sipstack {

constexpr size_t kStackLogCapBytes = 4 * 1024 * 1024;

void OpenStackLog(const std::string &path, size_t capBytes = kStackLogCapBytes);

void WriteProgramLogLine(const std::string &text);

}  // namespace sipstack
