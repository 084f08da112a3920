// A private Xvfb, trayer and window manager for the tests.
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

bool TestXServer::StartWindowManager(WindowManager wm)
{
    if (m_display.empty())
        return false;
    bool started = false;
    if (wm == WindowManager::Openbox) {
        started =
            m_wm.Start({"openbox", "--sm-disable"}, m_dir.File("wm.log"), std::string(), {"DISPLAY=" + m_display});
    } else if (wm == WindowManager::Icewm) {
        // Its preferences from a private folder, with the setting the tests depend on written out as
        // Debian's icewm has it by default: a newly mapped normal window gets the focus. Nothing of the
        // user's (their ~/.icewm) comes in. No taskbar: it would lie over trayer at the screen's
        // bottom, and its own notification area would take the icons from trayer.
        const std::string config = m_dir.File("icewm");
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(m_dir.File("home"));
        peers::WriteFile(config + "/preferences", "FocusOnMap=1\nShowTaskBar=0\n");
        started = m_wm.Start({"icewm"}, m_dir.File("wm.log"), std::string(),
                             {"DISPLAY=" + m_display, "ICEWM_PRIVCFG=" + config, "HOME=" + m_dir.File("home"),
                              "XDG_CONFIG_HOME=" + m_dir.File("config")});
    } else {
        // xfwm4 reads its settings through xfconf, which answers on a session bus: a private one, with
        // the settings in a private folder (the defaults), and no accessibility bus.
        started = m_wm.Start({"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"},
                             m_dir.File("wm.log"), std::string(),
                             {"DISPLAY=" + m_display, "NO_AT_BRIDGE=1", "XDG_CONFIG_HOME=" + m_dir.File("config"),
                              "XDG_CACHE_HOME=" + m_dir.File("cache"), "XDG_DATA_HOME=" + m_dir.File("data")});
    }
    // A window manager that follows the hints names its check window on the root window once it has
    // taken the screen over; until then it may not yet manage the windows that appear.
    std::string check;
    return started && testsupport::WaitUntil(
                          [&] {
                              return m_wm.Running() && Query({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &check) &&
                                     check.find("window id #") != std::string::npos;
                          },
                          20s, 20ms);
}

void TestXServer::StopWindowManager()
{
    m_wm.Stop();
    // Its announcement outlives it, and the next one may name a window of the same number.
    std::string out;
    Query({"xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"}, &out);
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

bool TestXServer::InFrontAtPointer(unsigned long window)
{
    // "WINDOW=<id>" among the lines of --shell: the root window's child under the pointer.
    std::string out;
    if (!Query({"xdotool", "getmouselocation", "--shell"}, &out))
        return false;
    size_t at = out.find("WINDOW=");
    if (at == std::string::npos)
        return false;
    const unsigned long under = std::strtoul(out.c_str() + at + 7, nullptr, 10);
    // Up from the window through its frames ("Parent window id: 0x... ") to the root window's child.
    for (int depth = 0; depth < 8; ++depth) {
        if (window == under)
            return true;
        if (!Query({"xwininfo", "-tree", "-id", std::to_string(window)}, &out))
            return false;
        at = out.find("Parent window id: ");
        if (at == std::string::npos)
            return false;
        const std::string parent = out.substr(at, out.find('\n', at) - at);
        if (parent.find("(the root window)") != std::string::npos)
            return false;
        window = std::strtoul(parent.c_str() + 18, nullptr, 16);
    }
    return false;
}

bool TestXServer::Query(const std::vector<std::string> &argv, std::string *output)
{
    const std::string log = m_dir.File("query.log");
    peers::WriteFile(log, std::string());
    peers::PeerProcess tool;
    if (!tool.Start(argv, log, std::string(), {"DISPLAY=" + m_display}) || tool.Wait(10s) != 0)
        return false;
    *output = peers::ReadFile(log);
    return true;
}

std::string TestXServer::Logs() const
{
    return "--- Xvfb ---\n" + peers::ReadFile(m_dir.File("xvfb.log")) + "--- trayer ---\n" +
           peers::ReadFile(m_dir.File("trayer.log")) + "--- window manager ---\n" +
           peers::ReadFile(m_dir.File("wm.log")) + "--- xdotool ---\n" + peers::ReadFile(m_dir.File("xdotool.log"));
}
