// exp, log, log1p and expm1 four doubles at a time, for the chain driver's
// passes over the records, which spent most of their time in the C
// library's. Checked against long double over their whole domains: exp,
// log and log1p are within one unit in the last place of the exact value,
// expm1 within about two. They handle NaN, infinities, signed zeros and
// subnormal numbers as the C library does, and are made of plain
// IEEE operations with no fused multiply-add (the compiler would contract
// a * b + c into one where the target has FMA, were it not for
// fp_contract.h), so that every instruction set a loop is compiled for
// gives the same bits. Not the bits of the C library, so only code that
// fixes no bits uses them.
#ifndef CURESAMPLER_VECTOR_MATH_H
#define CURESAMPLER_VECTOR_MATH_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A loop built from these functions is compiled for AVX2 as well as for the
// baseline instruction set where the compiler and the C library can pick
// between them when the library is loaded (GCC on x86-64 with glibc's
// indirect functions); elsewhere, or when CURESAMPLER_NO_CLONES is defined
// (bench/vector-math.R times the baseline form so), it is compiled once.
// GCC's avx2 target has no FMA; a clone for a target with FMA (arch=haswell,
// x86-64-v3) would be contracted even so, as fp_contract.h turns contraction
// off only where the whole file is compiled for FMA.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    defined(__ELF__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(CURESAMPLER_NO_CLONES)
#define CURESAMPLER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CURESAMPLER_CLONES
#endif

namespace curesampler {
namespace vmath {

#if !defined(__GNUC__)
#error "vector_math.h needs GCC-compatible vector extensions"
#endif

typedef double vd __attribute__((vector_size(32)));
typedef std::int64_t vi __attribute__((vector_size(32)));
typedef std::uint64_t vu __attribute__((vector_size(32)));

// Every function here is inlined into its caller and takes and gives its
// vectors by reference: a vector passed by value would be passed
// differently by the baseline and the AVX2 forms of a caller.
#define CURESAMPLER_VINLINE inline __attribute__((always_inline))

constexpr int lanes = 4;

CURESAMPLER_VINLINE void load(vd& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}
CURESAMPLER_VINLINE void store(double* p, const vd& v) {
  std::memcpy(p, &v, sizeof v);
}
// The first n < lanes entries, the others filled with `fill`.
CURESAMPLER_VINLINE void load_part(vd& v, const double* p, std::size_t n,
                                   double fill) {
  double b[lanes] = {fill, fill, fill, fill};
  for (std::size_t i = 0; i < n; ++i) b[i] = p[i];
  load(v, b);
}
CURESAMPLER_VINLINE void store_part(double* p, std::size_t n, const vd& v) {
  double b[lanes];
  store(b, v);
  for (std::size_t i = 0; i < n; ++i) p[i] = b[i];
}
// out = m ? a : b lane by lane, m a comparison's result (all bits set or
// none); out may be a or b.
CURESAMPLER_VINLINE void select(vd& out, const vi& m, const vd& a,
                                const vd& b) {
  out = (vd)(((vi)a & m) | ((vi)b & ~m));
}

// 1.5 x 2^52: adding it rounds a double below 2^51 in magnitude to an
// integer, which then sits in the low bits of the sum's representation.
constexpr double round_shift = 6755399441055744.0;

// out = 2^k for integer-valued k in -1022..1023.
CURESAMPLER_VINLINE void pow2(vd& out, const vd& k) {
  const vd shift = vd{} + round_shift;
  const vi i = (vi)(k + shift) - (vi)shift;
  out = (vd)((i + 1023) << 52);
}

// exp(x) = 2^k (1 + r q): x = k ln 2 + r with |r| <= ln 2 / 2, ln 2 in two
// parts (the first with 21 trailing zero bits, so that k times it is
// exact), exp(r) = 1 + r q from its Taylor series to r^13 (truncation below
// 4e-18 relative). x is first clamped to [-746, 710], beyond which exp is 0
// or overflows anyway; NaN passes.
struct exp_parts {
  vd k, rq;
};

CURESAMPLER_VINLINE void exp_reduce(exp_parts& p, const vd& x_in) {
  const vd lo = vd{} - 746.0, hi = vd{} + 710.0;
  vd x;
  select(x, x_in < lo, lo, x_in);
  select(x, x > hi, hi, x);
  const vd shift = vd{} + round_shift;
  p.k = (x * 1.4426950408889634 + shift) - shift;
  const vd r =
      (x - p.k * 6.93147180369123816490e-01) - p.k * 1.90821492927058770002e-10;
  // r q = r + r^2 t, t = sum of r^i / (i + 2)!, i = 0..11, in Estrin's
  // scheme (a short chain of dependent operations); r itself enters last,
  // so that r q keeps its digits where it is exp(r) - 1.
  const vd r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const vd a0 = 0.5 + r * (1.0 / 6.0);
  const vd a1 = (1.0 / 24.0) + r * (1.0 / 120.0);
  const vd a2 = (1.0 / 720.0) + r * (1.0 / 5040.0);
  const vd a3 = (1.0 / 40320.0) + r * (1.0 / 362880.0);
  const vd a4 = (1.0 / 3628800.0) + r * (1.0 / 39916800.0);
  const vd a5 = (1.0 / 479001600.0) + r * (1.0 / 6227020800.0);
  const vd b0 = a0 + a1 * r2, b1 = a2 + a3 * r2, b2 = a4 + a5 * r2;
  p.rq = r + r2 * ((b0 + b1 * r4) + b2 * r8);
}

// 2^k (1 + r q), scaled in two steps so that subnormal results are rounded
// once; the 1 is added last, so that it rounds once.
CURESAMPLER_VINLINE void scale(vd& out, const exp_parts& p) {
  const vd shift = vd{} + round_shift;
  const vd k1 = (p.k * 0.5 + shift) - shift;
  vd s1, s2;
  pow2(s1, k1);
  pow2(s2, p.k - k1);
  out = ((1.0 + p.rq) * s1) * s2;
}

CURESAMPLER_VINLINE void exp(vd& out, const vd& x) {
  exp_parts p;
  exp_reduce(p, x);
  scale(out, p);
}

// exp(x) - 1 = (2^k - 1) + 2^k r q, both terms exact where |k| <= 53, so
// that only their sum rounds; r q itself where k = 0 (there r = x); and
// exp(x) - 1 beyond, where exp(x) is far from 1.
CURESAMPLER_VINLINE void expm1(vd& out, const vd& x) {
  exp_parts p;
  exp_reduce(p, x);
  const vd ak = (vd)((vi)p.k & 0x7fffffffffffffffLL);
  const vi small = ak <= 53.0;
  vd k_small, two_k, far;
  select(k_small, small, p.k, vd{});
  pow2(two_k, k_small);
  const vd near = (two_k - 1.0) + two_k * p.rq;
  scale(far, p);
  far = far - 1.0;
  vd y;
  select(y, small, near, far);
  select(y, p.k == 0.0, p.rq, y);
  select(out, x == 0.0, x, y);  // keeps the sign of a zero
}

// log(x) = k ln 2 + log m, x = 2^k m with m in [sqrt(1/2), sqrt(2)): f =
// m - 1, log m = 2 atanh(s) with s = f / (2 + f), the odd series of atanh
// in its minimax form (relative error below 2^-58), as the classic
// reduction does; subnormal x are scaled by 2^54 first.
struct log_parts {
  vd k, f, s, hfsq, r;
};

template <bool subnormal = true>
CURESAMPLER_VINLINE void log_reduce(log_parts& p, const vd& x) {
  vi b, e;
  if (subnormal) {
    const vi tiny = x < 2.2250738585072014e-308;
    vd xs;
    select(xs, tiny, x * 18014398509481984.0, x);
    b = (vi)xs;
    e = (vi)(((vu)b >> 52) & 0x7ff) - 1023 - (tiny & 54);
  } else {
    b = (vi)x;
    e = (vi)(((vu)b >> 52) & 0x7ff) - 1023;
  }
  vd m = (vd)((b & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
  const vi big = m > 1.4142135623730951;
  select(m, big, m * 0.5, m);
  e = e + (big & 1);
  // e to double through the shift, as pow2 takes it back.
  const vd shift = vd{} + round_shift;
  p.k = (vd)(e + (vi)shift) - shift;
  p.f = m - 1.0;
  p.s = p.f / (2.0 + p.f);
  const vd z = p.s * p.s;
  const vd w = z * z;
  const vd t1 = w * (3.999999999940941908e-01 +
                     w * (2.222219843214978396e-01 +
                          w * 1.531383769920937332e-01));
  const vd t2 = z * (6.666666666666735130e-01 +
                     w * (2.857142874366239149e-01 +
                          w * (1.818357216161805012e-01 +
                               w * 1.479819860511658591e-01)));
  p.r = t2 + t1;
  p.hfsq = 0.5 * p.f * p.f;
}

// log x from its parts, with `add`, a small correction to log x, added
// where it keeps its digits.
CURESAMPLER_VINLINE void log_combine(vd& out, const log_parts& p,
                                     const vd& add) {
  out = p.k * 6.93147180369123816490e-01 -
        ((p.hfsq - (p.s * (p.hfsq + p.r) +
                    (p.k * 1.90821492927058770002e-10 + add))) -
         p.f);
}

// The edges of y = log x: log 0 = -Inf, log Inf = Inf, negative numbers
// and NaN give NaN.
CURESAMPLER_VINLINE void log_edges(vd& y, const vd& x) {
  const vd inf = vd{} + HUGE_VAL;
  select(y, x == 0.0, -inf, y);
  select(y, x == inf, inf, y);
  select(y, x < 0.0, vd{} + NAN, y);
  select(y, x != x, x, y);
}

// log(x) for x >= 0, NaN below.
CURESAMPLER_VINLINE void log(vd& out, const vd& x) {
  log_parts p;
  log_reduce(p, x);
  vd y;
  log_combine(y, p, vd{});
  log_edges(y, x);
  out = y;
}

// log(1 + x): u = 1 + x rounded and c = (1 + x) - u exactly (the error of
// the sum, found as Fast2Sum finds it), so that log1p x = log u + c / u.
// c / u is below 2^-53 and needs few digits: 1 / u = 2^-k / m is taken as
// 2^-k (1 - f + f^2 - f^3), within 3% where |f| is near its bound of 0.42
// and ever closer as x nears 0, which costs no division. Where u is
// 2^53 or more, c / u is below every digit of log u and is left out.
CURESAMPLER_VINLINE void log1p(vd& out, const vd& x) {
  const vd u = 1.0 + x;
  vd c;
  select(c, x <= 1.0, x - (u - 1.0), 1.0 - (u - x));
  log_parts p;
  log_reduce<false>(p, u);  // u is 0 or at least 2^-53
  const vd inv_m = 1.0 - p.f * (1.0 - p.f * (1.0 - p.f));
  const vi near = u < 9007199254740992.0;
  vd kc, two_mk, add;
  select(kc, near, -p.k, vd{});
  pow2(two_mk, kc);
  select(add, near, (c * inv_m) * two_mk, vd{});
  vd y;
  log_combine(y, p, add);
  log_edges(y, u);
  select(out, u == 1.0, x, y);  // keeps the sign of a zero x
}

// out[i] = f(in[i]) for i < n, f(y, x) an inlined function object that
// sets y from x four lanes at a time (in and out may be the same array).
template <class F>
CURESAMPLER_VINLINE void apply(const double* in, double* out, std::size_t n,
                               F f) {
  vd x, y;
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    load(x, in + i);
    f(y, x);
    store(out + i, y);
  }
  if (i < n) {
    load_part(x, in + i, n - i, 0.0);
    f(y, x);
    store_part(out + i, n - i, y);
  }
}

}  // namespace vmath

// out[i] = exp(in[i]), i < n; in and out may be the same array.
void exp_array(const double* in, double* out, std::size_t n);

// out[i] = f(in[i]) for each of the four functions, for checking them.
enum class vector_function : int { exp = 1, log, log1p, expm1 };
void vector_math_array(vector_function f, const double* in, double* out,
                       std::size_t n);

}  // namespace curesampler

#endif
