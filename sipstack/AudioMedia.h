// AudioMedia: one end of an audio connection (the sound device's capture or playback side, or the
// audio of a call). startTransmit/stopTransmit connect and disconnect this end to a sink.
#pragma once

#include "sipstack/StackBackend.h"

namespace sipstack {

class AudioMedia {
public:
    explicit AudioMedia(const AudioPortRef &port) : m_port(port) {}
    virtual ~AudioMedia() = default;

    // Throw StackError when the stack cannot make or break the connection.
    void startTransmit(const AudioMedia &sink) const;
    void stopTransmit(const AudioMedia &sink) const;

    const AudioPortRef &port() const { return m_port; }

private:
    AudioPortRef m_port;
};

// The sound devices: their list, the pair in use, and their two audio ends.
class AudDevManager {
public:
    AudDevManager();
    AudioMedia &getCaptureDevMedia();
    AudioMedia &getPlaybackDevMedia();
    std::vector<AudioDevInfo> enumDev() const;  // throws StackError when not started
    int getSndDev(int &captureDev, int &playbackDev) const;  // status
    int setSndDev(int captureDev, int playbackDev);  // status

private:
    AudioMedia m_capture;
    AudioMedia m_playback;
};

}  // namespace sipstack
