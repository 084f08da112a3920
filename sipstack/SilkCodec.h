// The SILK codec as a media plug-in of the stack: an encoder and a decoder filter for
// mediastreamer2 over silk/codec_api.h, the installer that registers them with a stack's media
// factory, the payload set-up of the four SILK modes, and counters of what the filters did.
#pragma once

#include <cstdint>
#include <memory>

namespace linphone {
class Core;
}

namespace sipstack {

// The four modes: clock rate, payload type, whether offered enabled, bitrate (also the maximum).
struct SilkMode {
    int clockRate;
    int payloadType;
    bool enabled;
    int bitrate;
};
inline constexpr SilkMode kSilkModes[] = {
    {8000, 100, true, 22000}, {12000, 101, false, 28000}, {16000, 102, true, 36000}, {24000, 103, false, 46000}};

// Registers the two filters with a stack's media factory (an MSFactory) and logs the codec's version.
void InstallSilkCodec(void *msFactory);

// Numbers the stack's SILK payload types 100..103 and enables 8000 and 16000 only. Called once the
// stack has reloaded its codec list after the installer ran.
void ConfigureSilkPayloads(const std::shared_ptr<linphone::Core> &core);

// Discontinuous transmission of new encoders follows the stack's voice-activity setting.
void SetSilkDtx(bool enabled);

// Totals over every SILK filter of the process since the last reset.
struct SilkCodecStats {
    uint64_t packetsSent = 0;  // payloads the encoders produced
    uint64_t bytesSent = 0;
    uint64_t encodeFailures = 0;  // packets dropped because the encoder failed
    uint64_t packetsReceived = 0;  // payloads handed to the decoders
    uint64_t packetsWithRedundancy = 0;  // received payloads carrying a redundant copy of an earlier one
    uint64_t recovered = 0;  // lost packets decoded from a later payload's redundant copy
    uint64_t concealed = 0;  // lost packets concealed
    uint64_t discarded = 0;  // late or duplicated payloads
};
SilkCodecStats GetSilkCodecStats();
void ResetSilkCodecStats();

}  // namespace sipstack
