// A second SIP stack for SILK tests: a liblinphone core of its own with our SILK plug-in, registered
// at the test registrar, playing one WAV file into its calls and recording what it receives.
// It is driven from the test's thread (Pump iterates it).
#pragma once

#include "peers/PeerProcess.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace linphone {
class Core;
class Call;
class CoreListener;
}  // namespace linphone

namespace peers {

class TestRegistrar;

class SilkPeer {
public:
    // playFile plays into each call from the start of its media; empty: nothing until Speak.
    SilkPeer(const TestRegistrar &registrar, const std::string &user, const std::string &password,
             const std::string &playFile);
    ~SilkPeer();

    // Enables only the SILK mode of this clock rate (and sets its format parameters, if any).
    void OfferOnly(int clockRate, const std::string &fmtp = "");
    // Drops this share of the RTP packets it sends, at random (the stack's network simulator).
    void SetSendLoss(float percent);

    bool Register();
    // Calls the user; receiveOnly asks the other side to send and not to receive.
    bool Call(const std::string &user, bool receiveOnly = false);
    bool WaitStreamsRunning(std::chrono::milliseconds timeout);
    void Run(std::chrono::milliseconds duration);  // keeps the call going
    // Plays the WAV file into the running call from now on (playFile, if any, plays from its start).
    bool Speak(const std::string &file);
    void Hangup();

    // What the running call uses: mime type, clock rate, payload number.
    std::string UsedCodec() const;
    int UsedPayloadNumber() const;
    // RTP payload bytes received in the call so far.
    uint64_t PayloadBytesReceived() const;

    std::string RecordFile() const { return m_dir.File("record.wav"); }
    bool Pump(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

private:
    TempFolder m_dir;
    std::string m_domain;
    std::string m_user;
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::CoreListener> m_listener;
    std::shared_ptr<linphone::Call> m_call;
    bool m_receiveOnly = false;
};

// A spoken sentence or two as a 16-bit mono WAV file at the rate (espeak-ng, then sox).
bool WriteSpeechWav(const std::string &path, int sampleRate, const std::string &text);

struct Pcm {
    int rate = 0;
    std::vector<int16_t> samples;
};
// Reads a 16-bit mono PCM WAV file (empty samples when it cannot).
Pcm ReadWav(const std::string &path);

// How well `received` reproduces `reference` (same rate): the received signal is aligned to the
// reference by its energy envelope, over the whole call and again for each second (within ±200 ms,
// as the delay may change during a call), then each 40 ms segment of the reference that holds
// speech is matched against the received one within ±30 ms of either alignment; the result is the mean of the
// segments' best normalised cross-correlations (1: identical waveform; near 0: silence or an
// unrelated signal). `reference` must be the sound that was sent, at the rate of `received`.
double SpeechMatch(const Pcm &reference, const Pcm &received);

}  // namespace peers
