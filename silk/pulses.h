// Excitation pulse coding: rate level, per-block counts with escape layers, shell split tree,
// low-order bits and signs, over blocks of 16 samples.
#pragma once

#include <cstdint>

#include "silk/range_coder.h"

inline constexpr int32_t kPulseBlockLength = 16;
inline constexpr int32_t kPulseRateLevels = 9;
inline constexpr int32_t kPulseMaxCount = 18;  // largest count of a block after scaling
inline constexpr int32_t kPulseEscape = 19;  // count symbol announcing an escape layer
// Most escape layers an encoder can produce (int8 pulses: 16 x 128 needs 7 halvings). A payload
// asking for more is corrupt.
inline constexpr int32_t kPulseMaxShifts = 7;

// Writes the pulses of one frame (frame_length a multiple of 16, at most 480).
// signal_type: 0 voiced, 1 unvoiced; offset_type 0 low, 1 high.
void write_pulses(RangeCoder *coder, int32_t signal_type, int32_t offset_type, const int8_t *pulses,
                  int32_t frame_length);

// Reads the pulses of one frame into pulses[frame_length] and the rate level into *rate_level.
// A count beyond the split limits or more than kPulseMaxShifts escapes sets the coder's error to
// kRangeErrorCorruptPulses. After an error the remaining symbols read as 0; every write stays
// inside pulses[frame_length].
void read_pulses(RangeCoder *coder, int32_t signal_type, int32_t offset_type, int32_t *rate_level, int32_t *pulses,
                 int32_t frame_length);
