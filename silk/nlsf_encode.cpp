// The encoder's NLSF quantiser in float: weights, multi-stage survivor search with rate-distortion
// costs and fluctuation reduction.
#include "silk/nlsf_encode.h"

#include "silk/encoder_frame.h"
#include "silk/sort_with_index.h"

namespace {

constexpr int32_t kMaxOrder = 16;
constexpr int32_t kMaxVectors = 128;
// Floor for every gap that inv_gap divides by, so a zero or negative spacing gives a weight term
// of 10000 instead of an infinity or a negative value.
constexpr float kMinGap = 0.0001f;

inline float inv_gap(float g) { return 1.0f / (g > kMinGap ? g : kMinGap); }

}  // namespace

// Each weight is the sum of the inverse gaps to its two neighbours, with 0 below the first value
// and 1 above the last. For example, order 2 with x = {0.25, 0.5} gives w = {4 + 4, 2 + 4} = {8,
// 6}. Orders below 2 leave w untouched.
void nlsf_weights(float *w, const float *x, int32_t order)
{
    if (order < 2)
        return;
    float t2 = inv_gap(x[1] - x[0]);
    w[0] = inv_gap(x[0]) + t2;
    // Each pass handles two gaps, and t2 carries the gap above x[k] into the next pass so that
    // each gap is computed once. The step of 2 reaches every index only for the even order the
    // header asks for.
    for (int32_t k = 1; k < order - 2; k += 2) {
        const float t1 = inv_gap(x[k + 1] - x[k]);
        w[k] = t1 + t2;
        t2 = inv_gap(x[k + 2] - x[k + 1]);
        w[k + 1] = t1 + t2;
    }
    w[order - 1] = inv_gap(1.0f - x[order - 1]) + t2;
}

void nlsf_decode_float(float *nlsf, const NlsfCodebookFloat *codebook, const int32_t *indices, int32_t order)
{
    for (int32_t i = 0; i < order; ++i)
        nlsf[i] = 0.0f;
    for (int32_t s = 0; s < codebook->stage_count; ++s) {
        const NlsfCodebookStageFloat &stage = codebook->stages[s];
        int32_t v = indices[s];
        // An out-of-range index falls back to vector 0, so reads stay inside the stage's table.
        if (v < 0 || v >= stage.vector_count)
            v = 0;
        const float *vec = stage.vectors + v * order;
        for (int32_t i = 0; i < order; ++i)
            nlsf[i] += vec[i];
    }
    // The summed stage vectors may be out of order or closer than allowed, so they are brought to
    // the codebook's minimum spacing.
    nlsf_stabilize_float(nlsf, codebook->min_spacing, order);
}

void nlsf_vq_encode(int32_t *indices, float *nlsf, const NlsfCodebookFloat *codebook, const float *prev_nlsf_q,
                    const float *w, float mu, float fluctuation_weight, int32_t survivors, int32_t order,
                    int32_t fluctuation_reduction_off)
{
    if (order > kMaxOrder)
        order = kMaxOrder;
    if (survivors < 1)
        survivors = 1;
    if (survivors > kNlsfMaxSurvivors)
        survivors = kNlsfMaxSurvivors;
    // Pruning below never takes the survivor count under half the requested number; with 8
    // requested, at least 4 stay whenever that many pairs exist.
    const int32_t min_survivors = survivors / 2;
    int32_t stages = codebook->stage_count;
    if (stages > nlsf_max_stages)
        stages = nlsf_max_stages;

    // Two generations of survivors: residuals, accumulated rates, paths.
    float res[2][kNlsfMaxSurvivors][kMaxOrder];
    float rate[2][kNlsfMaxSurvivors];
    int32_t path[2][kNlsfMaxSurvivors][nlsf_max_stages];
    float cost[kNlsfMaxSurvivors * kMaxVectors];
    int32_t pos[kNlsfMaxSurvivors];
    // cur selects the generation being read, and each stage writes the other one (cur ^ 1), so
    // parents are not overwritten while their children copy from them.
    int cur = 0;
    int32_t alive = 1;
    // Before the first stage there is one survivor: the target itself, with no rate spent.
    for (int32_t i = 0; i < order; ++i)
        res[0][0][i] = nlsf[i];
    rate[0][0] = 0.0f;

    for (int32_t s = 0; s < stages; ++s) {
        const NlsfCodebookStageFloat &stage = codebook->stages[s];
        int32_t count = stage.vector_count;
        if (count > kMaxVectors)
            count = kMaxVectors;
        // Every live survivor is tried against every vector. Cost entry j * count + v is the
        // weighted squared error of that residual plus mu times the rate of the whole path.
        const int32_t pairs = alive * count;
        int32_t keep = pairs < survivors ? pairs : survivors;
        for (int32_t j = 0; j < alive; ++j) {
            const float *r = res[cur][j];
            for (int32_t v = 0; v < count; ++v) {
                const float *vec = stage.vectors + v * order;
                float e = 0.0f;
                for (int32_t i = 0; i < order; ++i) {
                    const float diff = r[i] - vec[i];
                    e += w[i] * (diff * diff);
                }
                cost[j * count + v] = e + mu * (rate[cur][j] + stage.rates[v]);
            }
        }
        sort_increasing_with_index(cost, pos, pairs, keep);
        // Candidates far behind the best are dropped from the worst end. With 8 survivors,
        // anything costing more than 1.8 times cost[0] goes, as long as more than min_survivors
        // and more than one remain.
        const float threshold = (1.0f + 0.1f * static_cast<float>(survivors)) * cost[0];
        while (keep > min_survivors && keep > 1 && cost[keep - 1] > threshold)
            --keep;
        const int nxt = cur ^ 1;
        for (int32_t c = 0; c < keep; ++c) {
            // The flat index splits back into parent j (the quotient) and vector v (the
            // remainder). The first stage has only parent 0.
            const int32_t from = s == 0 ? 0 : pos[c] / count;
            const int32_t v = pos[c] % count;
            const float *vec = stage.vectors + v * order;
            for (int32_t i = 0; i < order; ++i)
                res[nxt][c][i] = res[cur][from][i] - vec[i];
            rate[nxt][c] = rate[cur][from] + stage.rates[v];
            for (int32_t t = 0; t < s; ++t)
                path[nxt][c][t] = path[cur][from][t];
            path[nxt][c][s] = v;
        }
        cur = nxt;
        alive = keep;
    }

    int32_t best = 0;
    // Fluctuation reduction adds to each survivor's final cost the weighted distance of its
    // decoded NLSF from prev_nlsf_q, favouring paths close to the previous frame. When it is
    // switched off, survivor 0 is taken.
    if (fluctuation_reduction_off != 1) {
        float best_total = 0.0f;
        for (int32_t c = 0; c < alive; ++c) {
            float decoded[kMaxOrder];
            nlsf_decode_float(decoded, codebook, path[cur][c], order);
            float e = 0.0f;
            for (int32_t i = 0; i < order; ++i) {
                const float diff = decoded[i] - prev_nlsf_q[i];
                e += w[i] * (diff * diff);
            }
            const float total = cost[c] + fluctuation_weight * e;
            if (c == 0 || total < best_total) {
                best_total = total;
                best = c;
            }
        }
    }
    for (int32_t s = 0; s < stages; ++s)
        indices[s] = path[cur][best][s];
    // nlsf is overwritten with the stabilised float reconstruction of the chosen path, so it
    // matches what the written indices decode to.
    nlsf_decode_float(nlsf, codebook, indices, order);
}
