// Child processes and temporary folders for the tests against real peers.
#include "peers/PeerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace peers {

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string> &argv, const std::string &logFile, const std::string &workDir,
                        const std::vector<std::string> &env)
{
    if (m_pid > 0 || argv.empty())
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // Nothing else of the test process: a peer holding a copy of the agent's sockets would keep
    // their ports bound, and could even read datagrams meant for the agent.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGTERM);
    sigaddset(&dflt, SIGINT);
    sigaddset(&dflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envCopy;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto &extra : env)
            replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            envCopy.push_back(entry);
    }
    envCopy.insert(envCopy.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    m_pid = pid;
    m_status = -1;
    StartGuard();
    return true;
}

void PeerProcess::StartGuard()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t group = m_pid;
    const pid_t guard = fork();
    if (guard == 0) {
        // Only async-signal-safe calls here. The guard keeps nothing but the pipe's read end (another
        // guard's write end held here would keep that guard waiting forever; the test's output pipes
        // would keep the test runner waiting), survives the signals that end the test's own group, and
        // ends the peer's group when the pipe closes unannounced.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        const int rd = fcntl(fds[0], F_DUPFD, 10);
        const int nul = open("/dev/null", O_RDWR);
        if (rd < 0 || nul < 0 || dup2(nul, 0) < 0 || dup2(nul, 1) < 0 || dup2(nul, 2) < 0 || dup2(rd, 3) != 3)
            _exit(1);
        close_range(4, ~0U, 0);
        char c = 0;
        ssize_t n;
        do
            n = read(3, &c, 1);
        while (n < 0 && errno == EINTR);
        if (n == 0)
            kill(-group, SIGKILL);
        _exit(0);
    }
    close(fds[0]);
    if (guard < 0) {
        close(fds[1]);
        return;
    }
    m_guardPid = guard;
    m_guardFd = fds[1];
}

void PeerProcess::ReleaseGuard()
{
    if (m_guardFd >= 0) {
        // Announced: the guard leaves without touching the group (whose id may be reused once reaped).
        (void)!write(m_guardFd, "q", 1);
        close(m_guardFd);
        m_guardFd = -1;
    }
    if (m_guardPid > 0) {
        waitpid(m_guardPid, nullptr, 0);
        m_guardPid = -1;
    }
}

bool PeerProcess::Reap(bool block)
{
    if (m_pid <= 0)
        return true;
    // Look first without reaping: while the ended leader is not reaped its id cannot be reused, so
    // what is left of its group (kamailio's workers) can be ended by that id safely.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) {
        if (errno == ECHILD) {
            ReleaseGuard();
            m_pid = -1;
        }
        return m_pid <= 0;
    }
    if (info.si_pid != m_pid)
        return false;  // still running
    kill(-m_pid, SIGKILL);
    ReleaseGuard();
    int st = 0;
    waitpid(m_pid, &st, 0);
    m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    m_pid = -1;
    return true;
}

bool PeerProcess::Running() { return !Reap(false); }

int PeerProcess::Wait(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

int PeerProcess::Stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return m_status;
    kill(-m_pid, SIGTERM);
    if (Wait(grace) < 0 && m_pid > 0) {
        kill(-m_pid, SIGKILL);
        Reap(true);
    }
    return m_status;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

bool WriteFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return bool(out);
}

TempFolder::TempFolder(const std::string &tag)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvo-" + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        m_path = buf.data();
}

TempFolder::~TempFolder()
{
    if (m_path.empty() || getenv("TARVO_KEEP_PEERS"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::set<std::pair<std::string, int>> SocketPorts(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> links;
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        std::error_code linkEc;
        const auto target = std::filesystem::read_symlink(fd.path(), linkEc);
        if (!linkEc)
            links.insert(target.string());
    }
    std::set<std::pair<std::string, int>> ports;
    for (const char *table : {"udp", "udp6", "tcp", "tcp6"}) {
        std::istringstream rows(ReadFile(proc + "/net/" + table));
        std::string line;
        std::getline(rows, line);  // the heading
        while (std::getline(rows, line)) {
            // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
            std::istringstream row(line);
            std::vector<std::string> f;
            for (std::string w; f.size() < 10 && row >> w;)
                f.push_back(w);
            if (f.size() < 10 || !links.count("socket:[" + f[9] + "]"))
                continue;
            ports.insert({std::string(table).substr(0, 3), std::stoi(f[1].substr(f[1].rfind(':') + 1), nullptr, 16)});
        }
    }
    return ports;
}

}  // namespace peers
