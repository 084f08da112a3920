// Fixed-point notation and arithmetic shared by every integer stage of the SILK codec.
//
// Additions, subtractions, multiplications and left shifts that the codec defines as 32-bit
// wrap-around go through the *_wrap / shl32 helpers below (done in unsigned arithmetic), so that no
// signed overflow ever happens in C++. Right shifts of signed values are arithmetic.
#pragma once

#include <cstdint>

// ---- 32-bit wrap-around helpers -------------------------------------------------------------

inline int32_t add32_wrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t sub32_wrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t mul32_wrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t neg32_wrap(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// a << n modulo 2^32 (n in 0..31).
inline int32_t shl32(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }

// a + b saturated to the int32 range.
inline int32_t add32_sat(int32_t a, int32_t b)
{
    const int64_t s = static_cast<int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s));
}

// a << n saturated: a is first clamped to the range that survives the shift (n in 0..31).
inline int32_t shl32_sat(int32_t a, int n)
{
    const int32_t lo = INT32_MIN >> n;
    const int32_t hi = INT32_MAX >> n;
    const int32_t c = a < lo ? lo : (a > hi ? hi : a);
    return shl32(c, n);
}

inline int32_t abs32(int32_t a)
{
    return a < 0 ? neg32_wrap(a) : a;  // INT32_MIN stays INT32_MIN
}

// ---- notation --------------------------------------------------------------------------------

// floor(a * c / 2^16) for a 32-bit a and a 16-bit coefficient c (c is taken as its low 16 bits,
// signed). Exact; the result always fits 32 bits.
inline int32_t wmul(int32_t a, int32_t c)
{
    const int64_t p = static_cast<int64_t>(a) * static_cast<int16_t>(c);
    return static_cast<int32_t>(p >> 16);
}

// floor(a * b / 2^16) for two 32-bit values, taken to 32 bits (wraps).
inline int32_t wmul32(int32_t a, int32_t b)
{
    const int64_t p = static_cast<int64_t>(a) * b;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
}

// floor(a * b / 2^32) for two 32-bit values.
inline int32_t mul_high(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32); }

// ((x >> (n - 1)) + 1) >> 1, for n >= 1 (formed without overflow).
inline int32_t rshift_round(int32_t x, int n)
{
    return static_cast<int32_t>(((static_cast<int64_t>(x) >> (n - 1)) + 1) >> 1);
}

// The same rounding shift for a 64-bit value.
inline int64_t rshift_round64(int64_t x, int n) { return ((x >> (n - 1)) + 1) >> 1; }

inline int16_t sat16(int32_t x) { return static_cast<int16_t>(x > 32767 ? 32767 : (x < -32768 ? -32768 : x)); }

// ---- random generator, bit counts ------------------------------------------------------------

// seed * 196314165 + 907633515 modulo 2^32, read as signed.
inline int32_t random_next(int32_t seed)
{
    return static_cast<int32_t>(static_cast<uint32_t>(seed) * 196314165u + 907633515u);
}

// Leading zero bits of the low 16 bits of x; 16 for 0.
int32_t count_leading_zeros16(int32_t x);

// Leading zero bits of x as a 32-bit value; 32 for 0.
int32_t clz32(int32_t x);

// x rotated right by n bits (a negative n rotates left).
inline uint32_t rotate_right32(uint32_t x, int n)
{
    const unsigned r = static_cast<unsigned>(n) & 31u;
    return r == 0 ? x : ((x >> r) | (x << (32u - r)));
}

// ---- square root, reciprocal, division --------------------------------------------------------

// Approximate square root; 0 for x <= 0.
int32_t sqrt_approx(int32_t x);

// Approximation of 2^q / b. b == 0 gives INT32_MAX.
int32_t inverse32_varq(int32_t b, int q);

// Approximation of (a << q) / b. b == 0 gives INT32_MAX.
int32_t div32_varq(int32_t a, int32_t b, int q);
