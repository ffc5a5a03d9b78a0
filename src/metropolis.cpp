// Adaptive random-walk Metropolis step and the library's own uniform stream.
#include "fp_contract.h"

#include <cmath>

#include "curesampler.h"

namespace {

// xoshiro256** (Blackman and Vigna): one process-wide stream, separate from
// R's generator. The library never seeds it; unifseed_ lets a host restart it.
struct xoshiro256ss {
  std::uint64_t s[4];
};

inline std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

inline std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void expand_seed(xoshiro256ss& g, std::uint64_t seed) {
  for (auto& word : g.s) word = splitmix64(seed);
}

// The state a fresh process starts from: splitmix64 of a fixed constant.
xoshiro256ss make_default() {
  xoshiro256ss g;
  expand_seed(g, 0x2545f4914f6cdd1dULL);
  return g;
}

xoshiro256ss own_stream = make_default();

inline std::uint64_t next(xoshiro256ss& g) {
  std::uint64_t* s = g.s;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

}  // namespace

namespace curesampler {

// 53 random bits: multiples of 2^-53 in [0, 1), 0 possible, 1 not.
double unif_rand_own() {
  return static_cast<double>(next(own_stream) >> 11) * 0x1.0p-53;
}

void own_stream_get(std::uint64_t* words) {
  for (int k = 0; k < 4; ++k) words[k] = own_stream.s[k];
}

void own_stream_set(const std::uint64_t* words) {
  for (int k = 0; k < 4; ++k) own_stream.s[k] = words[k];
}

}  // namespace curesampler

// unifseed: restarts the library's own uniform stream from a state derived
// from seed (expanded with splitmix64). The library never calls it; a host
// calls it before a chain to make the acceptance uniforms reproducible.
//   seed  int  in
extern "C" void unifseed_(const int* seed) {
  expand_seed(own_stream,
              static_cast<std::uint64_t>(static_cast<std::uint32_t>(*seed)));
}

// mhstep: accept or reject one random-walk Metropolis proposal, and adapt the
// proposal scale inside the window m = 6 .. burnin - 1.
//   np          int       in      size of the block
//   pcur        real(np)  in/out  current values, replaced on acceptance
//   lcur        real      in/out  log-posterior at pcur, replaced on acceptance
//   pprop       real(np)  in      proposed values
//   lprop       real      in      log-posterior at pprop
//   m           int       in      iteration number
//   burnin      int       in      first iteration no longer adapted
//   sigma0      real      in      gain of the adaptation
//   sigmacur    real      in/out  current proposal scale
//   targetrate  real      in      target acceptance probability
//   accept      int       out     1 accepted, 0 rejected
// Takes exactly one draw from the library's own uniform stream.
namespace curesampler {

bool metropolis_decide(double* lcur, double lprop, int m, int burnin,
                       double sigma0, double* sigmacur, double targetrate) {
  const double lalpha = lprop - *lcur;
  double alpha;
  if (lalpha > 0) {
    alpha = 1.0;
  } else if (lalpha < -10.0) {
    alpha = 0.0;
  } else {
    alpha = std::exp(lalpha);  // NaN stays NaN and rejects below
  }
  const double rnd = unif_rand_own();
  const bool accepted = alpha >= rnd;
  if (accepted) *lcur = lprop;
  if (m > 5 && m < burnin) {
    // Driven by the clipped probability, not by the 0/1 outcome.
    const double entry = *sigmacur;
    double sigmaprop =
        entry + (sigma0 * (alpha - targetrate)) / std::sqrt(static_cast<double>(m));
    if (std::isnan(sigmaprop)) sigmaprop = entry;
    if (sigmaprop < 0) sigmaprop = 0.9 * entry;
    *sigmacur = sigmaprop;
  }
  return accepted;
}

}  // namespace curesampler

extern "C" void mhstep_(const int* np, double* pcur, double* lcur,
                        const double* pprop, const double* lprop, const int* m,
                        const int* burnin, const double* sigma0,
                        double* sigmacur, const double* targetrate,
                        int* accept) {
  *accept = curesampler::metropolis_decide(lcur, *lprop, *m, *burnin, *sigma0,
                                           sigmacur, *targetrate)
                ? 1
                : 0;
  if (*accept)
    for (int i = 0; i < *np; ++i) pcur[i] = pprop[i];
}
