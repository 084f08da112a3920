// AudioMedia and AudDevManager: audio connections and sound devices, carried out on the stack thread.
#include "sipstack/AudioMedia.h"

#include "sipstack/Endpoint.h"

namespace sipstack {

// connectAudio with true links this end's port to the sink's port, and false unlinks it. Any
// StackError from run reaches the caller.
void AudioMedia::startTransmit(const AudioMedia &sink) const
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] { ep.backend().connectAudio(m_port, sink.m_port, true); });
}

void AudioMedia::stopTransmit(const AudioMedia &sink) const
{
    Endpoint &ep = Endpoint::instance();
    ep.run([&] { ep.backend().connectAudio(m_port, sink.m_port, false); });
}

// Both device ends use id -1 and index 0 and differ only in the port kind.
AudDevManager::AudDevManager()
    : m_capture(AudioPortRef{AudioPortRef::Capture, -1, 0}), m_playback(AudioPortRef{AudioPortRef::Playback, -1, 0})
{
}

AudioMedia &AudDevManager::getCaptureDevMedia() { return m_capture; }
AudioMedia &AudDevManager::getPlaybackDevMedia() { return m_playback; }

std::vector<AudioDevInfo> AudDevManager::enumDev() const
{
    Endpoint &ep = Endpoint::instance();
    return ep.run([&] { return ep.backend().audioDevices(); });
}

// Only StackError is turned into its status. Any other exception still propagates to the caller.
int AudDevManager::getSndDev(int &captureDev, int &playbackDev) const
{
    try {
        Endpoint &ep = Endpoint::instance();
        return ep.run([&] { return ep.backend().getSoundDevices(captureDev, playbackDev); });
    } catch (const StackError &e) {
        return e.status;
    }
}

int AudDevManager::setSndDev(int captureDev, int playbackDev)
{
    try {
        Endpoint &ep = Endpoint::instance();
        return ep.run([&] { return ep.backend().setSoundDevices(captureDev, playbackDev); });
    } catch (const StackError &e) {
        return e.status;
    }
}

}  // namespace sipstack
