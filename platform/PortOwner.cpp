// Port owners from /proc: socket inodes on a local port, and the processes that hold them.
#include "platform/PortOwner.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// readlink does not terminate the text with a NUL, so its length comes from n. An error or an
// empty target gives an empty string.
std::string readLink(const std::string &path)
{
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

// An empty name is rejected, so "" is never read as a pid or a descriptor number.
bool allDigits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

}  // namespace

std::vector<unsigned long> SocketInodesOnPort(const std::string &tablePath, int port)
{
    std::vector<unsigned long> inodes;
    std::ifstream in(tablePath);
    // A port outside 1..65535 yields no inodes.
    if (!in || port <= 0 || port > 65535)
        return inodes;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<std::string> f;
        std::string w;
        // Only the first ten whitespace-separated fields are read; shorter rows are skipped.
        while (row >> w && f.size() < 10)
            f.push_back(w);
        if (f.size() < 10)
            continue;
        // f[1] is the local address "HEXADDR:HEXPORT"; f[9] the socket's inode.
        auto colon = f[1].rfind(':');
        if (colon == std::string::npos)
            continue;
        char *end = nullptr;
        // The port is hexadecimal: "0100007F:1F90" gives 0x1F90 = 8080. end must reach the
        // string's end, so trailing text rejects the row.
        unsigned long p = std::strtoul(f[1].c_str() + colon + 1, &end, 16);
        if (!end || *end || p != static_cast<unsigned long>(port))
            continue;
        unsigned long inode = std::strtoul(f[9].c_str(), &end, 10);
        // Rows whose inode is 0 are skipped.
        if (!end || *end || inode == 0)
            continue;
        inodes.push_back(inode);
    }
    return inodes;
}

std::vector<PortOwner> FindPortOwners(PortProtocol protocol, int port, pid_t excludePid, const std::string &procRoot)
{
    std::set<std::string> wanted;
    // Both the IPv4 and the IPv6 table of the protocol are searched.
    const char *tables[2] = {protocol == PortProtocol::Udp ? "udp" : "tcp",
                             protocol == PortProtocol::Udp ? "udp6" : "tcp6"};
    for (const char *t : tables)
        for (unsigned long inode : SocketInodesOnPort(procRoot + "/net/" + t, port))
            wanted.insert("socket:[" + std::to_string(inode) + "]");
    std::vector<PortOwner> owners;
    // With no socket on the port, the process walk is skipped.
    if (wanted.empty())
        return owners;

    DIR *proc = ::opendir(procRoot.c_str());
    if (!proc)
        return owners;
    while (dirent *e = ::readdir(proc)) {
        if (!allDigits(e->d_name))
            continue;
        pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (pid == excludePid)
            continue;
        std::string base = procRoot + "/" + e->d_name;
        DIR *fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;  // another user's process: its descriptors cannot be read
        bool holds = false;
        while (dirent *fd = ::readdir(fds)) {
            if (!allDigits(fd->d_name))
                continue;
            // One matching descriptor is enough to count the process.
            if (wanted.count(readLink(base + "/fd/" + fd->d_name))) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds)
            continue;
        std::string exe = readLink(base + "/exe");
        if (exe.empty())
            continue;  // its program file cannot be named
        owners.push_back(PortOwner{pid, exe});
    }
    ::closedir(proc);
    // readdir returns entries in no set order, so owners are sorted by pid.
    std::sort(owners.begin(), owners.end(), [](const PortOwner &a, const PortOwner &b) { return a.pid < b.pid; });
    return owners;
}
