// A private Xvfb and trayer for the tests.
#include "desktop/TestXServer.h"

#include "support/WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;

TestXServer::~TestXServer()
{
    m_wm.Stop();
    m_trayer.Stop();
    m_xvfb.Stop();
}

bool TestXServer::Start()
{
    // Display numbers well above those a desktop uses; a number whose lock file exists is taken.
    for (int n = 90; n < 190; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(lock) || std::filesystem::exists(socket))
            continue;
        std::string display = ":";  // appended: gcc 12 warns falsely on ":" + std::string when optimising
        display += std::to_string(n);
        // No auto-repeat ("-r"): on a loaded machine a key that xdotool presses and releases may be
        // held long enough to repeat.
        if (!m_xvfb.Start({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset", "-r"},
                          m_dir.File("xvfb.log")))
            return false;
        // Two tests may pick the same number at once: the server that wrote its process id into the
        // lock file has it, and the other one ends. The socket alone would not tell them apart.
        const auto ours = [&] { return std::atol(peers::ReadFile(lock).c_str()) == m_xvfb.Pid(); };
        if (testsupport::WaitUntil([&] { return (std::filesystem::exists(socket) && ours()) || !m_xvfb.Running(); },
                                   10s, 20ms) &&
            m_xvfb.Running() && ours()) {
            m_display = display;
            return true;
        }
        m_xvfb.Stop();  // another test took the number meanwhile
    }
    return false;
}

bool TestXServer::StartTrayHost()
{
    if (m_display.empty() || !m_trayer.Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                              "--width", "120", "--height", "32", "--SetDockType", "true"},
                                             m_dir.File("trayer.log"), std::string(), {"DISPLAY=" + m_display}))
        return false;
    // trayer owns the tray selection once xdotool finds its window.
    return testsupport::WaitUntil(
        [&] {
            return m_trayer.Running() && XdoTool({"search", "--limit", "1", "--class", "trayer"});
        },
        10s, 20ms);
}

bool TestXServer::StartWindowManager()
{
    if (m_display.empty() ||
        !m_wm.Start({"openbox", "--sm-disable"}, m_dir.File("openbox.log"), std::string(), {"DISPLAY=" + m_display}))
        return false;
    // The desktop numbers come from a window manager that speaks the common hints: it runs.
    return testsupport::WaitUntil([&] { return m_wm.Running() && XdoTool({"get_num_desktops"}); }, 10s, 20ms);
}

bool TestXServer::XdoTool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    peers::PeerProcess tool;
    if (!tool.Start(argv, m_dir.File("xdotool.log"), std::string(), {"DISPLAY=" + m_display}))
        return false;
    return tool.Wait(10s) == 0;
}

std::string TestXServer::Logs() const
{
    return "--- Xvfb ---\n" + peers::ReadFile(m_dir.File("xvfb.log")) + "--- trayer ---\n" +
           peers::ReadFile(m_dir.File("trayer.log")) + "--- openbox ---\n" +
           peers::ReadFile(m_dir.File("openbox.log")) + "--- xdotool ---\n" +
           peers::ReadFile(m_dir.File("xdotool.log"));
}
