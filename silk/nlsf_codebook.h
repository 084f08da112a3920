// Record types of the multi-stage NLSF vector quantiser's codebooks (fixed-point and float form).
// The codebook data themselves live with the codec's tables.
#pragma once

#include <cstdint>

namespace silk {

struct NlsfCodebookStage
{
    int32_t vector_count;
    const int16_t* vectors;  // [vector_count][order], Q15
    const int16_t* rates;    // [vector_count], Q5 bits
};

struct NlsfCodebook
{
    int32_t stage_count;
    const NlsfCodebookStage* stages;   // [stage_count]
    const int32_t* min_spacing;        // [order + 1], Q15
    const uint16_t* cdf;               // all stages' cumulative tables, concatenated
    const int32_t* cdf_offsets;        // [stage_count]: start of each stage's table in cdf
    const int32_t* start_indices;      // [stage_count]: decoder search start per stage
};

struct NlsfCodebookStageFloat
{
    int32_t vector_count;
    const float* vectors;  // [vector_count][order], fraction of pi (value / 32768)
    const float* rates;    // [vector_count], bits
};

struct NlsfCodebookFloat
{
    int32_t stage_count;
    const NlsfCodebookStageFloat* stages;
    const float* min_spacing;          // [order + 1]
    const uint16_t* cdf;
    const int32_t* cdf_offsets;
    const int32_t* start_indices;
};

inline constexpr int32_t kNlsfMaxStages = 10;

}  // namespace silk
