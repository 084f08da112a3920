// A private PulseAudio server for a test.
#include "peers/TestPulseAudio.h"

#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace peers {

namespace {

// True when something accepts a stream connection on the Unix socket at the path, i.e. the server
// is listening there.
bool CanConnect(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero already written by the zero-initialisation, so
    // a path that fills it cannot be addressed and counts as not connectable.
    if (path.size() >= sizeof a.sun_path) {
        close(fd);
        return false;
    }
    path.copy(a.sun_path, path.size());
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

TestPulseAudio::TestPulseAudio() : m_dir("pulse") {}

TestPulseAudio::~TestPulseAudio() { Stop(); }

bool TestPulseAudio::Start()
{
    const std::string socketPath = m_dir.File("native");
    WriteFile(
        m_dir.File("default.pa"),
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socketPath +
            "\n"
            "load-module module-null-sink sink_name=tarvo_speaker sink_properties=device.description=TarvoSpeaker\n"
            "load-module module-sine-source source_name=tarvo_mic frequency=440\n"
            "set-default-sink tarvo_speaker\n"
            "set-default-source tarvo_mic\n");
    // Home, runtime and configuration folders all point at the temporary folder, so the server's
    // per-user files land there.
    const std::vector<std::string> env = {"HOME=" + m_dir.Path(), "XDG_RUNTIME_DIR=" + m_dir.Path(),
                                          "XDG_CONFIG_HOME=" + m_dir.Path(), "PULSE_RUNTIME_PATH=" + m_dir.Path()};
    if (!m_proc.Start({"pulseaudio", "-n", "-F", m_dir.File("default.pa"), "--daemonize=no", "--exit-idle-time=-1",
                       "--use-pid-file=false", "--log-target=stderr"},
                      m_dir.File("pulseaudio.log"), m_dir.Path(), env))
        return false;
    // Up to 100 tries 50 ms apart, about 5 s; a server that has exited ends the wait early.
    for (int i = 0; i < 100; ++i) {
        if (CanConnect(socketPath)) {
            // Set only after the socket answers, overwriting any earlier value, so later sound
            // clients in this process reach this server.
            setenv("PULSE_SERVER", Server().c_str(), 1);
            return true;
        }
        if (!m_proc.Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void TestPulseAudio::Stop() { m_proc.Stop(); }

}  // namespace peers
