// A small deterministic generator for the designs (same sequence on every machine).
#pragma once

#include <cstdint>

namespace tablegen {

class Lcg {
public:
    explicit Lcg(uint64_t seed) : m_state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_state >> 33);
    }
    // Uniform in [0, 1).
    double uniform() { return next() / 2147483648.0; }
    // Uniform in [-1, 1).
    double symmetric() { return 2.0 * uniform() - 1.0; }

private:
    uint64_t m_state;
};

}  // namespace tablegen
