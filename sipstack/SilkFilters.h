// Internal to the SILK plug-in: the two filter descriptors, the process-wide counters the filters
// add to, and the DTX default.
#pragma once

#include <mediastreamer2/msfilter.h>

#include <atomic>
#include <cstdint>

namespace sipstack::silk_plugin {

extern MSFilterDesc g_encoderDesc;
extern MSFilterDesc g_decoderDesc;

struct Counters {
    std::atomic<uint64_t> packetsSent{0};
    std::atomic<uint64_t> bytesSent{0};
    std::atomic<uint64_t> encodeFailures{0};
    std::atomic<uint64_t> packetsReceived{0};
    std::atomic<uint64_t> packetsWithRedundancy{0};
    std::atomic<uint64_t> recovered{0};
    std::atomic<uint64_t> concealed{0};
    std::atomic<uint64_t> discarded{0};
};
Counters &counters();

bool dtxDefault();

// The stack's statuses for an encoder failure: a frame that does not fit the packet, any other.
inline constexpr int kStatusFrameTooLarge = 220082;
inline constexpr int kStatusCodecFailed = 220081;

}  // namespace sipstack::silk_plugin
