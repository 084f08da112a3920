// A child process started by a test (registrar, SIPp): its own process group, output to a file,
// stopped by the test or at destruction.
#pragma once

#include <chrono>
#include <set>
#include <utility>
#include <string>
#include <sys/types.h>
#include <vector>

namespace peers {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts argv[0] (looked up in PATH) with stdout and stderr appended to logFile, in workDir when
    // given, with this process's environment plus env ("NAME=value", replacing). False when it
    // could not be started.
    bool Start(const std::vector<std::string> &argv, const std::string &logFile,
               const std::string &workDir = std::string(), const std::vector<std::string> &env = {});
    bool Running();
    // Waits for the process to end by itself; its exit status, or -1 on timeout (still running).
    int Wait(std::chrono::milliseconds timeout);
    // SIGTERM to the whole group, then SIGKILL after the grace time. Returns the exit status.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    pid_t Pid() const { return m_pid; }
    int ExitStatus() const { return m_status; }

private:
    bool Reap(bool block);
    void StartGuard();
    void ReleaseGuard();
    pid_t m_pid = -1;
    int m_status = -1;
    // A forked guard that ends the peer's group when this process ends without stopping it (a crash,
    // an abort, a kill on timeout): it waits for the end of a pipe that only this process writes.
    pid_t m_guardPid = -1;
    int m_guardFd = -1;
};

// Whole contents of a file (empty when it cannot be read).
std::string ReadFile(const std::string &path);
bool WriteFile(const std::string &path, const std::string &data);

// A process's resident memory in KiB ("VmRSS" of /proc/PID/status), or -1 when it cannot be read.
long RssKb(pid_t pid);

// The local ports of a process's UDP and TCP sockets, as {"udp" or "tcp", port}: the sockets of the
// kernel's tables matched by inode with the process's descriptors (IPv4 and IPv6 alike).
std::set<std::pair<std::string, int>> SocketPorts(pid_t pid);

// A private temporary folder, removed with its contents at destruction unless TARVO_KEEP_PEERS is set.
class TempFolder {
public:
    explicit TempFolder(const std::string &tag);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &Path() const { return m_path; }
    std::string File(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace peers
