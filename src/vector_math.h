// exp, log, log1p and expm1 four doubles at a time, for the chain driver's
// passes over the records, which spent most of their time in the C
// library's. Checked against long double over their whole domains: exp,
// log and log1p are within one unit in the last place of the exact value,
// expm1 within about two. They handle NaN, infinities, signed zeros and
// subnormal numbers as the C library does, and are made of plain
// IEEE operations with no fused multiply-add, so that every instruction set
// a loop is compiled for gives the same bits. Not the bits of the C library,
// so only code that fixes no bits uses them.
#ifndef CURESAMPLER_VECTOR_MATH_H
#define CURESAMPLER_VECTOR_MATH_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A loop built from these functions is compiled for AVX2 as well as for the
// baseline instruction set where the compiler can pick between them when
// the library is loaded; elsewhere it is compiled once.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define CURESAMPLER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CURESAMPLER_CLONES
#endif

namespace curesampler {
namespace vmath {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vi __attribute__((vector_size(32)));
typedef std::uint64_t vu __attribute__((vector_size(32)));
#define CURESAMPLER_VINLINE inline __attribute__((always_inline))
#else
#error "vector_math.h needs GCC-compatible vector extensions"
#endif

constexpr int lanes = 4;

CURESAMPLER_VINLINE vd splat(double v) { return vd{v, v, v, v}; }
CURESAMPLER_VINLINE vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
CURESAMPLER_VINLINE void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }
// The first n < lanes entries, the others filled with `fill`.
CURESAMPLER_VINLINE vd load_part(const double* p, std::size_t n, double fill) {
  double b[lanes] = {fill, fill, fill, fill};
  for (std::size_t i = 0; i < n; ++i) b[i] = p[i];
  return load(b);
}
CURESAMPLER_VINLINE void store_part(double* p, std::size_t n, vd v) {
  double b[lanes];
  store(b, v);
  for (std::size_t i = 0; i < n; ++i) p[i] = b[i];
}
CURESAMPLER_VINLINE vi bits(vd v) { return (vi)v; }
CURESAMPLER_VINLINE vd from_bits(vi v) { return (vd)v; }
// Lane-wise m ? a : b, m a comparison's result (all bits set or none).
CURESAMPLER_VINLINE vd select(vi m, vd a, vd b) {
  return from_bits((bits(a) & m) | (bits(b) & ~m));
}

// 1.5 x 2^52: adding it rounds a double below 2^51 in magnitude to an
// integer, which then sits in the low bits of the sum's representation.
constexpr double round_shift = 6755399441055744.0;

// 2^k for integer-valued k in -1022..1023.
CURESAMPLER_VINLINE vd pow2(vd k) {
  const vi i = bits(k + splat(round_shift)) - bits(splat(round_shift));
  return from_bits((i + 1023) << 52);
}

// exp(x) = 2^k (1 + r q): x = k ln 2 + r with |r| <= ln 2 / 2, ln 2 in two
// parts (the first with 21 trailing zero bits, so that k times it is
// exact), exp(r) = 1 + r q from its Taylor series to r^13 (truncation below
// 4e-18 relative). x is first clamped to [-746, 710], beyond which exp is 0
// or overflows anyway; NaN passes.
struct exp_parts {
  vd k, rq;
};

CURESAMPLER_VINLINE exp_parts exp_reduce(vd x) {
  const vd lo = splat(-746.0), hi = splat(710.0);
  x = select(x < lo, lo, x);
  x = select(x > hi, hi, x);
  const vd shift = splat(round_shift);
  exp_parts p;
  p.k = (x * splat(1.4426950408889634) + shift) - shift;
  const vd r = (x - p.k * splat(6.93147180369123816490e-01)) -
               p.k * splat(1.90821492927058770002e-10);
  // r q = r + r^2 t, t = sum of r^i / (i + 2)!, i = 0..11, in Estrin's
  // scheme (a short chain of dependent operations); r itself enters last,
  // so that r q keeps its digits where it is exp(r) - 1.
  const vd r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const vd a0 = splat(0.5) + r * splat(1.0 / 6.0);
  const vd a1 = splat(1.0 / 24.0) + r * splat(1.0 / 120.0);
  const vd a2 = splat(1.0 / 720.0) + r * splat(1.0 / 5040.0);
  const vd a3 = splat(1.0 / 40320.0) + r * splat(1.0 / 362880.0);
  const vd a4 = splat(1.0 / 3628800.0) + r * splat(1.0 / 39916800.0);
  const vd a5 = splat(1.0 / 479001600.0) + r * splat(1.0 / 6227020800.0);
  const vd b0 = a0 + a1 * r2, b1 = a2 + a3 * r2, b2 = a4 + a5 * r2;
  p.rq = r + r2 * ((b0 + b1 * r4) + b2 * r8);
  return p;
}

// 2^k (1 + r q), scaled in two steps so that subnormal results are rounded
// once; the 1 is added last, so that it rounds once.
CURESAMPLER_VINLINE vd exp(vd x) {
  const exp_parts p = exp_reduce(x);
  const vd shift = splat(round_shift);
  const vd k1 = (p.k * splat(0.5) + shift) - shift;
  return ((splat(1.0) + p.rq) * pow2(k1)) * pow2(p.k - k1);
}

// exp(x) - 1 = (2^k - 1) + 2^k r q, both terms exact where |k| <= 60, so
// that only their sum rounds; r q itself where k = 0 (there r = x); and
// exp(x) - 1 beyond, where exp(x) is far from 1.
CURESAMPLER_VINLINE vd expm1(vd x) {
  const exp_parts p = exp_reduce(x);
  const vd ak = from_bits(bits(p.k) & (vi{} + 0x7fffffffffffffffLL));
  const vi small = ak <= splat(60.0);
  const vd two_k = pow2(select(small, p.k, splat(0.0)));
  const vd near = (two_k - splat(1.0)) + two_k * p.rq;
  const vd shift = splat(round_shift);
  const vd k1 = (p.k * splat(0.5) + shift) - shift;
  const vd far = ((splat(1.0) + p.rq) * pow2(k1)) * pow2(p.k - k1) - splat(1.0);
  const vd y = select(p.k == splat(0.0), p.rq, select(small, near, far));
  return select(x == splat(0.0), x, y);  // keeps the sign of a zero
}

// log(x) = k ln 2 + log m, x = 2^k m with m in [sqrt(1/2), sqrt(2)): f =
// m - 1, log m = 2 atanh(s) with s = f / (2 + f), the odd series of atanh
// in its minimax form (relative error below 2^-58), as the classic
// reduction does; subnormal x are scaled by 2^54 first. `add` is a small
// correction to log x, added where it keeps its digits.
struct log_parts {
  vd k, f, s, hfsq, r;
};

template <bool subnormal = true>
CURESAMPLER_VINLINE log_parts log_reduce(vd x) {
  vi b, e;
  if (subnormal) {
    const vi tiny = x < splat(2.2250738585072014e-308);
    b = bits(select(tiny, x * splat(18014398509481984.0), x));
    e = (vi)(((vu)b >> 52) & 0x7ff) - 1023 - (tiny & 54);
  } else {
    b = bits(x);
    e = (vi)(((vu)b >> 52) & 0x7ff) - 1023;
  }
  vd m = from_bits((b & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
  const vi big = m > splat(1.4142135623730951);
  m = select(big, m * splat(0.5), m);
  e = e + (big & 1);
  log_parts p;
  // e to double through the shift, as pow2 takes it back.
  p.k = from_bits(e + bits(splat(round_shift))) - splat(round_shift);
  p.f = m - splat(1.0);
  p.s = p.f / (splat(2.0) + p.f);
  const vd z = p.s * p.s;
  const vd w = z * z;
  const vd t1 = w * (splat(3.999999999940941908e-01) +
                     w * (splat(2.222219843214978396e-01) +
                          w * splat(1.531383769920937332e-01)));
  const vd t2 = z * (splat(6.666666666666735130e-01) +
                     w * (splat(2.857142874366239149e-01) +
                          w * (splat(1.818357216161805012e-01) +
                               w * splat(1.479819860511658591e-01))));
  p.r = t2 + t1;
  p.hfsq = splat(0.5) * p.f * p.f;
  return p;
}

CURESAMPLER_VINLINE vd log_combine(const log_parts& p, vd add) {
  return p.k * splat(6.93147180369123816490e-01) -
         ((p.hfsq - (p.s * (p.hfsq + p.r) +
                     (p.k * splat(1.90821492927058770002e-10) + add))) -
          p.f);
}

// The edges: log 0 = -Inf, log Inf = Inf, negative numbers and NaN give
// NaN.
CURESAMPLER_VINLINE vd log_edges(vd x, vd y) {
  const double inf = HUGE_VAL;
  y = select(x == splat(0.0), splat(-inf), y);
  y = select(x == splat(inf), splat(inf), y);
  y = select(x < splat(0.0), splat(NAN), y);
  return select(x != x, x, y);
}

// log(x) for x >= 0, NaN below.
CURESAMPLER_VINLINE vd log(vd x) {
  return log_edges(x, log_combine(log_reduce(x), splat(0.0)));
}

// log(1 + x): u = 1 + x rounded and c = (1 + x) - u exactly (the error of
// the sum, found as Fast2Sum finds it), so that log1p x = log u + c / u.
// c / u is below 2^-53 and needs few digits: 1 / u = 2^-k / m is taken as
// 2^-k (1 - f + f^2 - f^3), within 3% where |f| is near its bound of 0.42
// and ever closer as x nears 0, which costs no division. Where u is
// 2^53 or more, c / u is below every digit of log u and is left out.
CURESAMPLER_VINLINE vd log1p(vd x) {
  const vd one = splat(1.0);
  const vd u = one + x;
  const vd c = select(x <= one, x - (u - one), one - (u - x));
  const log_parts p = log_reduce<false>(u);  // u is 0 or at least 2^-53
  const vd inv_m = one - p.f * (one - p.f * (one - p.f));
  const vi near = u < splat(9007199254740992.0);
  const vd kc = select(near, p.k, splat(0.0));
  const vd add = select(near, (c * inv_m) * pow2(-kc), splat(0.0));
  const vd y = log_edges(u, log_combine(p, add));
  return select(u == one, x, y);  // keeps the sign of a zero x
}

#pragma GCC diagnostic pop

}  // namespace vmath

// out[i] = exp(in[i]), i < n; in and out may be the same array.
void exp_array(const double* in, double* out, std::size_t n);

// out[i] = f(in[i]) for each of the four functions, for checking them.
enum class vector_function : int { exp = 1, log, log1p, expm1 };
void vector_math_array(vector_function f, const double* in, double* out,
                       std::size_t n);

}  // namespace curesampler

#endif
