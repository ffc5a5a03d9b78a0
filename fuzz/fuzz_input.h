// Decoding of fuzzer bytes into sizes and values, shared by the harnesses.
// Values come from a palette of the awkward ones (signed zeros, NaN,
// infinities, huge and tiny numbers) or straight from the bytes; every array
// is allocated with exactly the length its count demands, so that a single
// element read or written past the end is caught by AddressSanitizer.
#ifndef CURESAMPLER_FUZZ_INPUT_H
#define CURESAMPLER_FUZZ_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "../src/curesampler.h"

namespace fuzzin {

// A property the harness checks has failed: report it and stop, so that
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

inline double awkward_double(FuzzedDataProvider& in) {
  static const double palette[] = {
      0.5, 0.0, -0.0, 1.0, -1.0, 2.0, 10.0, -3.5, 1e-300, -1e-300, 1e300,
      -1e300, 700.0, -745.0, 1e-10, 4.9e-324,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
      std::numeric_limits<double>::min()};
  const std::size_t n = sizeof palette / sizeof palette[0];
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 2 * n) return palette[pick % n];
  if (pick < 200) return in.ConsumeFloatingPointInRange<double>(-20.0, 20.0);
  return in.ConsumeFloatingPoint<double>();
}

// A scale (a width or a standard deviation): mostly a plain positive
// number, sometimes anything.
inline double scale(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return awkward_double(in);
  return in.ConsumeFloatingPointInRange<double>(0.01, 5.0);
}

// A count: mostly in 0..small_max, sometimes an edge (0, 1, negative, the
// most negative int, just above small_max) so that the refusal paths see
// them too. Large positive counts are left out: the arrays they demand
// could not be allocated.
inline int count(FuzzedDataProvider& in, int small_max) {
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 200) return static_cast<int>(pick % (small_max + 1));
  switch (pick % 6) {
    case 0: return -1;
    case 1: return -2;
    case 2: return std::numeric_limits<int>::min();
    case 3: return 0;
    case 4: return 1;
    default: return small_max + 1 + pick % 3;
  }
}

// The length an array of count n has: a negative count has no elements.
inline long long dim(int n) { return n > 0 ? n : 0; }

// An array of exactly n elements (none when n <= 0); new T[0] still gives a
// distinct allocation, so reading element 0 of it is reported.
template <class T>
std::unique_ptr<T[]> exact(long long n) {
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  return std::unique_ptr<T[]>(new T[len]);
}

inline std::unique_ptr<double[]> doubles(FuzzedDataProvider& in, long long n) {
  auto a = exact<double>(n);
  for (long long i = 0; i < n; ++i) a[i] = awkward_double(in);
  return a;
}

// Same bits, or both NaN: a second evaluation must agree with the first.
inline bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::memcmp(&a, &b, sizeof a) == 0;
}

// A data layout decoded from the bytes, its arrays exactly as long as its
// counts demand. Each bit of fix repairs one invariant, so that both
// accepted and refused layouts are common whatever the rest of the bytes
// say.
struct layout {
  int ns, nt, nc, nspl, rank, nbins, nbeta, nlambda;
  double width, sd_cov, sd_frailty;
  std::unique_ptr<int[]> counts, upto;
  std::unique_ptr<double[]> event, begin, penalty, sbm, sb, x, w;

  layout(FuzzedDataProvider& in, std::uint8_t fix) {
    ns = count(in, 6);
    nspl = count(in, 8);
    rank = count(in, 9);
    nbins = count(in, 8);
    nbeta = count(in, 4);
    nlambda = count(in, 4);
    if ((fix & 0x20) && nbins < 1) nbins = 1;
    if ((fix & 0x40) && rank > nspl) rank = nspl;

    counts = exact<int>(dim(ns));
    long long total = 0;
    for (int i = 0; i < ns; ++i) {
      int m = in.ConsumeIntegralInRange<int>(-1, 4);
      if ((fix & 0x01) && m < 1) m = 1;
      counts[i] = m;
      total += m;
    }
    nc = count(in, 24);
    if ((fix & 0x02) && total >= 0) nc = static_cast<int>(total);

    begin = exact<double>(dim(nc));
    for (int k = 0; k < nc; ++k) {
      static const double starts[] = {0.0, -0.0, 1.0, -3.5, 0.0 / 0.0, 1e300};
      begin[k] = starts[in.ConsumeIntegralInRange<int>(0, 5)];
    }
    if (fix & 0x04) {
      long long first = 0;
      for (int i = 0; i < ns && first < nc; ++i) {
        begin[first] = 0.0;
        first += counts[i] > 0 ? counts[i] : 1;
      }
    }
    nt = count(in, 24);
    if (fix & 0x08) {
      nt = nc > 0 ? 1 : 0;
      for (int k = 1; k < nc; ++k)
        if (begin[k] == 0) ++nt;
    }
    upto = exact<int>(dim(nc));
    for (int k = 0; k < nc; ++k) {
      int u = in.ConsumeIntegralInRange<int>(-1, 10);
      if (fix & 0x10) u = nbins > 0 ? 1 + (u < 0 ? -u : u) % nbins : u;
      upto[k] = u;
    }
    event = exact<double>(dim(nc));
    for (int k = 0; k < nc; ++k)
      event[k] = in.ConsumeBool() ? static_cast<double>(in.ConsumeBool())
                                  : awkward_double(in);

    width = scale(in);
    sd_cov = scale(in);
    sd_frailty = scale(in);
    penalty = doubles(in, dim(rank) * dim(rank));
    sbm = doubles(in, dim(nbins) * dim(nspl));
    sb = doubles(in, dim(nc) * dim(nspl));
    x = doubles(in, dim(nt) * dim(nbeta));
    w = doubles(in, dim(nc) * dim(nlambda));
  }

  curesampler::cure_data data() const {
    return curesampler::cure_data{
        ns,         nt,            nc,       counts.get(), event.get(),
        begin.get(), nspl,         rank,     sb.get(),     sbm.get(),
        nbins,      width,         upto.get(), penalty.get(), x.get(),
        nbeta,      w.get(),       nlambda,  sd_cov,       sd_frailty};
  }
};

// A proposal covariance of order n: mostly positive definite (a dominant
// diagonal), sometimes anything.
inline std::unique_ptr<double[]> covariance(FuzzedDataProvider& in, int n) {
  if (in.ConsumeBool()) return doubles(in, dim(n) * dim(n));
  auto m = exact<double>(dim(n) * dim(n));
  const std::size_t nn = static_cast<std::size_t>(dim(n));
  for (std::size_t j = 0; j < nn; ++j) {
    for (std::size_t i = j; i < nn; ++i) {
      const double v = i == j ? in.ConsumeFloatingPointInRange<double>(1.0, 4.0)
                              : in.ConsumeFloatingPointInRange<double>(-0.3, 0.3);
      m[i + j * nn] = v;
      m[j + i * nn] = v;
    }
  }
  return m;
}

}  // namespace fuzzin

#endif
