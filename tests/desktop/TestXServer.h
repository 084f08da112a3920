// A private X server for the tests that need a real one: Xvfb on the first free display number, and
// optionally trayer as the notification-area host and openbox as the window manager. All are stopped
// (with their process groups) when the object goes, also when the test process dies.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "peers/PeerProcess.h"

class TestXServer {
public:
    TestXServer() = default;
    ~TestXServer();

    // Starts Xvfb ("-screen 0 1024x768x24", no TCP, no key auto-repeat); false when no display could be
    // started.
    bool Start();
    // Starts trayer at the screen's bottom right edge; true once it has taken the tray selection.
    bool StartTrayHost();
    // Starts openbox as the window manager; true once it runs and answers for the desktops.
    bool StartWindowManager();
    // ":N".
    const std::string &Display() const { return m_display; }
    // Runs xdotool with args on this display; true when it ends with status 0.
    bool XdoTool(const std::vector<std::string> &args);
    std::string Logs() const;

private:
    peers::TempFolder m_dir{"xserver"};
    peers::PeerProcess m_xvfb;
    peers::PeerProcess m_trayer;
    peers::PeerProcess m_wm;
    std::string m_display;
};
