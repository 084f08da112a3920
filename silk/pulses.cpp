// Excitation pulse coding: rate level, block counts with escape layers, shell split tree,
// low-order bits and signs.
#include "silk/pulses.h"

#include "silk/tables.h"

namespace {

// 480 / 16 = 30 blocks, which sizes every per-block array below.
constexpr int32_t kMaxBlocks = 480 / kPulseBlockLength;

// Nodes of 2, 4 and 8 samples have their own tables; any other size, including 16, uses the
// 16-sample table. shell_split_offset[p] then selects the row for a parent count p.
const uint16_t *split_table(int32_t node_size)
{
    switch (node_size) {
    case 2:
        return shell_split_cdf_2;
    case 4:
        return shell_split_cdf_4;
    case 8:
        return shell_split_cdf_8;
    default:
        return shell_split_cdf_16;
    }
}

int32_t split_limit(int32_t node_size)
{
    switch (node_size) {
    case 2:
        return shell_limit_2;
    case 4:
        return shell_limit_4;
    case 8:
        return shell_limit_8;
    default:
        return shell_limit_16;
    }
}

// Whether the magnitudes a[0..15] respect the shell coder's limits.
bool within_limits(const int32_t *a)
{
    // Every node of the split tree is checked, from the eight pairs up to the whole block. A
    // single node sum above its limit rejects the block.
    for (int32_t n = 2; n <= 16; n *= 2) {
        const int32_t limit = split_limit(n);
        for (int32_t s = 0; s < 16; s += n) {
            int32_t sum = 0;
            for (int32_t j = 0; j < n; ++j)
                sum += a[s + j];
            if (sum > limit)
                return false;
        }
    }
    return true;
}

// Codes the split of a node of n samples (count p > 0) and its children, depth first.
void encode_split(RangeCoder *coder, const int32_t *a, int32_t n, int32_t p)
{
    // A node with count 0 writes nothing; the decoder mirrors this by zero-filling when p is 0.
    if (p <= 0 || n < 2)
        return;
    const int32_t half = n / 2;
    int32_t left = 0;
    for (int32_t j = 0; j < half; ++j)
        left += a[j];
    // Only the left child's count is coded, conditioned on the parent count p; the right child's
    // count is p - left.
    range_encode_symbol(coder, left, split_table(n) + shell_split_offset[p]);
    encode_split(coder, a, half, left);
    encode_split(coder, a + half, half, p - left);
}

void set_corrupt(RangeCoder *coder)
{
    // Only the first error is kept.
    if (coder->error == 0)
        coder->error = kRangeErrorCorruptPulses;
}

// Decodes the split of a node of n samples with count p into q[0..n-1].
void decode_split(RangeCoder *coder, int32_t *q, int32_t n, int32_t p)
{
    if (n == 1) {
        q[0] = p;
        return;
    }
    const int32_t half = n / 2;
    // Once an error is set, the whole node is zeroed, so the output stays defined without reading
    // further symbols.
    if (p == 0 || coder->error) {
        for (int32_t j = 0; j < n; ++j)
            q[j] = 0;
        return;
    }
    // write_pulses halves magnitudes until every node fits its limit, so a larger count cannot
    // come from the encoder.
    if (p > split_limit(n)) {
        set_corrupt(coder);
        for (int32_t j = 0; j < n; ++j)
            q[j] = 0;
        return;
    }
    // The linear search starts at p >> 1, the middle of the possible splits.
    int32_t left = range_decode_symbol(coder, split_table(n) + shell_split_offset[p], p >> 1);
    // An out-of-range split is replaced by 0, which gives the whole count p to the right child.
    if (left < 0 || left > p) {
        set_corrupt(coder);
        left = 0;
    }
    decode_split(coder, q, half, left);
    decode_split(coder, q + half, half, p - left);
}

}  // namespace

void write_pulses(RangeCoder *coder, int32_t signal_type, int32_t offset_type, const int8_t *pulses,
                  int32_t frame_length)
{
    // Masking keeps both types at 0 or 1, the only row choices the tables index.
    signal_type &= 1;
    offset_type &= 1;
    // Only whole blocks are coded, at most 30. Samples past the last whole block are not written.
    int32_t blocks = frame_length / kPulseBlockLength;
    if (blocks > kMaxBlocks)
        blocks = kMaxBlocks;
    if (blocks <= 0)
        return;

    int32_t mag[kMaxBlocks * kPulseBlockLength];
    int32_t counts[kMaxBlocks];
    int32_t shifts[kMaxBlocks];
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t *a = mag + b * kPulseBlockLength;
        for (int32_t j = 0; j < kPulseBlockLength; ++j) {
            const int32_t v = pulses[b * kPulseBlockLength + j];
            a[j] = v < 0 ? -v : v;
        }
        int32_t s = 0;
        // Each halving adds one escape layer and drops a low bit that is sent later. For example,
        // with a magnitude of 13 and s = 2, the shell codes 3, then bits 0 and 1 follow; the
        // decoder rebuilds 2 * 3 + 0 = 6, then 2 * 6 + 1 = 13.
        while (!within_limits(a)) {
            ++s;
            for (int32_t j = 0; j < kPulseBlockLength; ++j)
                a[j] >>= 1;
        }
        int32_t sum = 0;
        for (int32_t j = 0; j < kPulseBlockLength; ++j)
            sum += a[j];
        counts[b] = sum;
        shifts[b] = s;
    }

    // Rate level of least cost, the lower one on a tie.
    int32_t best_level = 0;
    // Costs are in Q6 bits. A shifted block costs its escape symbol at level k; the escape-row
    // symbols that follow do not depend on k, so they are left out of the comparison.
    int32_t best_cost = INT32_MAX;
    for (int32_t k = 0; k < kPulseRateLevels; ++k) {
        int32_t cost = pulse_rate_level_cost_q6[signal_type][k];
        for (int32_t b = 0; b < blocks; ++b)
            cost += pulse_count_cost_q6[k][shifts[b] > 0 ? kPulseEscape : counts[b]];
        if (cost < best_cost) {
            best_cost = cost;
            best_level = k;
        }
    }
    range_encode_symbol(coder, best_level, pulse_rate_level_cdf[signal_type]);

    for (int32_t b = 0; b < blocks; ++b) {
        if (shifts[b] == 0) {
            // A block with no shift sends its count at the chosen level. Otherwise it sends an
            // escape, then s - 1 further escapes from the escape row, then the count from that
            // row.
            range_encode_symbol(coder, counts[b], pulse_count_cdf[best_level]);
        } else {
            range_encode_symbol(coder, kPulseEscape, pulse_count_cdf[best_level]);
            for (int32_t s = 0; s < shifts[b] - 1; ++s)
                range_encode_symbol(coder, kPulseEscape, pulse_count_cdf[pulse_count_escape_row]);
            range_encode_symbol(coder, counts[b], pulse_count_cdf[pulse_count_escape_row]);
        }
    }

    // All split trees follow all counts, the same order read_pulses reads them in.
    for (int32_t b = 0; b < blocks; ++b)
        encode_split(coder, mag + b * kPulseBlockLength, kPulseBlockLength, counts[b]);

    for (int32_t b = 0; b < blocks; ++b) {
        if (shifts[b] == 0)
            continue;
        for (int32_t j = 0; j < kPulseBlockLength; ++j) {
            const int32_t v = pulses[b * kPulseBlockLength + j];
            const int32_t a = v < 0 ? -v : v;
            // Dropped bits are sent most significant first, ending with the least significant bit.
            for (int32_t s = shifts[b] - 1; s >= 1; --s)
                range_encode_symbol(coder, (a >> s) & 1, pulse_lsb_cdf);
            range_encode_symbol(coder, a & 1, pulse_lsb_cdf);
        }
    }

    // A two-symbol table whose split comes from pulse_sign_threshold, with 9 entries per
    // (signal_type, offset_type) pair selected by the level. Symbol 1 means positive; zero pulses
    // carry no sign.
    const uint16_t sign_cdf[3] = {0, pulse_sign_threshold[best_level + 9 * (2 * signal_type + offset_type)], 65535};
    for (int32_t n = 0; n < blocks * kPulseBlockLength; ++n) {
        if (pulses[n] != 0)
            range_encode_symbol(coder, pulses[n] > 0 ? 1 : 0, sign_cdf);
    }
}

void read_pulses(RangeCoder *coder, int32_t signal_type, int32_t offset_type, int32_t *rate_level, int32_t *pulses,
                 int32_t frame_length)
{
    signal_type &= 1;
    offset_type &= 1;
    // Zeroing the whole frame first leaves zeros in any tail past the last whole block and in
    // anything left unread after an error.
    for (int32_t n = 0; n < frame_length; ++n)
        pulses[n] = 0;
    int32_t blocks = frame_length / kPulseBlockLength;
    if (blocks > kMaxBlocks)
        blocks = kMaxBlocks;

    // An impossible level marks the payload corrupt and falls back to level 0, so table indexing
    // stays in range.
    int32_t level = range_decode_symbol(coder, pulse_rate_level_cdf[signal_type], pulse_rate_level_cdf_start);
    if (level < 0 || level >= kPulseRateLevels) {
        set_corrupt(coder);
        level = 0;
    }
    *rate_level = level;
    if (blocks <= 0)
        return;

    int32_t counts[kMaxBlocks];
    int32_t shifts[kMaxBlocks];
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t count = range_decode_symbol(coder, pulse_count_cdf[level], pulse_count_cdf_start);
        int32_t s = 0;
        // Each escape adds a layer. More than kPulseMaxShifts layers is impossible from
        // write_pulses, so the block is marked corrupt and read as count 0 with no shift.
        while (count == kPulseEscape) {
            if (++s > kPulseMaxShifts) {
                set_corrupt(coder);
                count = 0;
                s = 0;
                break;
            }
            count = range_decode_symbol(coder, pulse_count_cdf[pulse_count_escape_row], pulse_count_cdf_start);
        }
        if (count < 0 || count > kPulseMaxCount) {
            set_corrupt(coder);
            count = 0;
        }
        counts[b] = count;
        shifts[b] = s;
    }

    for (int32_t b = 0; b < blocks; ++b)
        decode_split(coder, pulses + b * kPulseBlockLength, kPulseBlockLength, counts[b]);

    for (int32_t b = 0; b < blocks; ++b) {
        if (shifts[b] == 0)
            continue;
        int32_t *q = pulses + b * kPulseBlockLength;
        for (int32_t j = 0; j < kPulseBlockLength; ++j) {
            // The dropped bits are appended most significant first, which undoes the encoder's
            // halvings.
            for (int32_t s = 0; s < shifts[b]; ++s)
                q[j] = 2 * q[j] + range_decode_symbol(coder, pulse_lsb_cdf, pulse_lsb_cdf_start);
        }
    }

    const uint16_t sign_cdf[3] = {0, pulse_sign_threshold[level + 9 * (2 * signal_type + offset_type)], 65535};
    for (int32_t n = 0; n < blocks * kPulseBlockLength; ++n) {
        // Only nonzero magnitudes carry a sign; a decoded 0 bit makes the pulse negative.
        if (pulses[n] > 0) {
            const int32_t bit = range_decode_symbol(coder, sign_cdf, pulse_sign_cdf_start);
            pulses[n] *= 2 * bit - 1;
        }
    }
}
