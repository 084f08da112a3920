// A private X server for the tests that need a real one: Xvfb on the first free display number, and
// optionally trayer as the notification-area host and openbox, xfwm4 or icewm as the window manager.
// All are stopped (with their process groups) when the object goes, also when the test process dies.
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
    // Window managers that follow the freedesktop window-manager hints; icewm (as Debian sets it up)
    // focuses every normal window it maps, whatever its user time.
    enum class WindowManager { Openbox, Xfwm4, Icewm };
    // Starts the window manager; true once it runs and has announced itself on the root window.
    bool StartWindowManager(WindowManager wm = WindowManager::Openbox);
    // Stops it (the next test in the same process may want none, or another).
    void StopWindowManager();
    // ":N".
    const std::string &Display() const { return m_display; }
    // Runs xdotool with args on this display; true when it ends with status 0.
    bool XdoTool(const std::vector<std::string> &args);
    // Whether window is the one in front under the pointer (it, or the frame the window manager put
    // it in, is the root window's child there).
    bool InFrontAtPointer(unsigned long window);
    std::string Logs() const;

private:
    // Runs a program with args on this display; its output, or nothing when it failed.
    bool Query(const std::vector<std::string> &argv, std::string *output);
    peers::TempFolder m_dir{"xserver"};
    peers::PeerProcess m_xvfb;
    peers::PeerProcess m_trayer;
    peers::PeerProcess m_wm;
    std::string m_display;
};
