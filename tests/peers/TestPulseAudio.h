// A private PulseAudio server for a test: a silent speaker (null sink "tarvo_speaker") and a
// microphone that plays a tone (sine source "tarvo_mic"), reached through PULSE_SERVER. Gives the
// stack real sound devices on a machine without sound hardware.
#pragma once

#include "peers/PeerProcess.h"

#include <string>

namespace peers {

class TestPulseAudio {
public:
    TestPulseAudio();
    ~TestPulseAudio();
    // Starts the server and points this process's PULSE_SERVER at it.
    bool Start();
    void Stop();
    std::string Server() const { return "unix:" + m_dir.File("native"); }
    std::string Log() const { return ReadFile(m_dir.File("pulseaudio.log")); }

private:
    TempFolder m_dir;
    PeerProcess m_proc;
};

}  // namespace peers
