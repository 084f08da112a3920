// CQuitSignals: SIGTERM and SIGINT through a self-pipe into the event loop.
#include "desktop/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Written by the handler, read by the notifier; -1 while no object is installed.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
struct sigaction g_oldTerm;
struct sigaction g_oldInt;
}  // namespace

CQuitSignals::CQuitSignals(QObject *parent) : QObject(parent) {}

CQuitSignals::~CQuitSignals()
{
    if (!m_bInstalled)
        return;
    sigaction(SIGTERM, &g_oldTerm, nullptr);
    sigaction(SIGINT, &g_oldInt, nullptr);
    delete m_pNotifier;
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    close(writeFd);
    close(g_readFd);
    g_readFd = -1;
}

bool CQuitSignals::Install()
{
    if (m_bInstalled || g_writeFd >= 0)
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_pNotifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::OnReadable);

    struct sigaction sa {};
    sa.sa_handler = &CQuitSignals::Handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &g_oldTerm);
    sigaction(SIGINT, &sa, &g_oldInt);
    m_bInstalled = true;
    return true;
}

// Only async-signal-safe calls: write() of the signal number; errno is kept for the interrupted code.
void CQuitSignals::Handler(int signo)
{
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void CQuitSignals::OnReadable()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(g_readFd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit quitRequested(bytes[i]);
}
