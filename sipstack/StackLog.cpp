// The stack's log file: bctoolbox's terminal output replaced by a private, size-capped file.
#include "sipstack/StackLog.h"

#include <bctoolbox/logging.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace sipstack {

namespace {

struct LogFile {
    std::mutex mutex;
    std::string path;
    size_t cap = kStackLogCapBytes;
    int fd = -1;
    size_t size = 0;
};

LogFile &Log()
{
    static LogFile *log = new LogFile;  // never destroyed: the stack may log during exit
    return *log;
}

// Opens log.path for appending, created owner-only. Called with the mutex held.
void OpenFile(LogFile &log)
{
    log.fd = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    log.size = 0;
    struct stat st {};
    if (log.fd >= 0 && ::fstat(log.fd, &st) == 0)
        log.size = static_cast<size_t>(st.st_size);
}

void CloseFile(LogFile &log)
{
    if (log.fd >= 0)
        ::close(log.fd);
    log.fd = -1;
}

const char *LevelName(BctbxLogLevel level)
{
    switch (level) {
    case BCTBX_LOG_DEBUG:
        return "debug";
    case BCTBX_LOG_TRACE:
        return "trace";
    case BCTBX_LOG_MESSAGE:
        return "message";
    case BCTBX_LOG_WARNING:
        return "warning";
    case BCTBX_LOG_ERROR:
        return "error";
    case BCTBX_LOG_FATAL:
        return "fatal";
    default:
        return "?";
    }
}

void WriteLine(void *, const char *domain, BctbxLogLevel level, const char *fmt, va_list args)
{
    LogFile &log = Log();
    // Formatted before the lock: the media threads log too.
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm local{};
    ::localtime_r(&tv.tv_sec, &local);
    char head[96];
    const int headLen =
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d:%03d %s-%s-", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(tv.tv_usec / 1000), domain ? domain : "stack", LevelName(level));
    va_list copy;
    va_copy(copy, args);
    const int bodyLen = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (headLen < 0 || bodyLen < 0)
        return;
    std::string line(static_cast<size_t>(headLen) + static_cast<size_t>(bodyLen) + 1, '\0');
    std::memcpy(line.data(), head, static_cast<size_t>(headLen));
    std::vsnprintf(line.data() + headLen, static_cast<size_t>(bodyLen) + 1, fmt, args);
    line.back() = '\n';

    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.path.empty())
        return;
    if (log.fd >= 0 && log.size > 0 && log.size + line.size() > log.cap) {
        CloseFile(log);
        ::rename(log.path.c_str(), (log.path + ".1").c_str());
    }
    if (log.fd < 0)
        OpenFile(log);
    if (log.fd < 0)
        return;
    // One line longer than the whole cap is cut, so the file keeps to it.
    const size_t n = std::min(line.size(), log.cap);
    const ssize_t written = ::write(log.fd, line.data(), n);
    if (written > 0)
        log.size += static_cast<size_t>(written);
}

void WriteFormatted(const char *domain, BctbxLogLevel level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteLine(nullptr, domain, level, fmt, args);
    va_end(args);
}

void KeepHandler(bctbx_log_handler_t *) {}

// bctoolbox's own output to the terminal: the handlers that exist before anything of the stack ran
// (taken when the program starts). Setting a function on that handler would not hold: the first
// Core's creation puts the terminal output back.
const std::vector<bctbx_log_handler_t *> s_terminalHandlers = [] {
    std::vector<bctbx_log_handler_t *> handlers;
    for (bctbx_list_t *it = bctbx_get_log_handlers(); it; it = bctbx_list_next(it))
        handlers.push_back(static_cast<bctbx_log_handler_t *>(bctbx_list_get_data(it)));
    return handlers;
}();

void TakeOverLogOutput()
{
    for (bctbx_log_handler_t *handler : s_terminalHandlers) {
        bool present = false;
        for (bctbx_list_t *it = bctbx_get_log_handlers(); it; it = bctbx_list_next(it))
            present = present || bctbx_list_get_data(it) == handler;
        if (present)
            bctbx_remove_log_handler(handler);
    }
    bctbx_add_log_handler(bctbx_create_log_handler(WriteLine, KeepHandler, nullptr));
}

}  // namespace

void OpenStackLog(const std::string &path, size_t capBytes)
{
    static std::once_flag once;
    std::call_once(once, TakeOverLogOutput);
    LogFile &log = Log();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        CloseFile(log);
        log.path = path;
        log.cap = capBytes > 0 ? capBytes : kStackLogCapBytes;
        if (!log.path.empty())
            OpenFile(log);
    }
}

void WriteProgramLogLine(const std::string &text) { WriteFormatted("tarvo", BCTBX_LOG_WARNING, "%s", text.c_str()); }

}  // namespace sipstack
