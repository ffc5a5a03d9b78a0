// The adaptive chain driver over arbitrary bytes: a data layout and the
// run's settings (either may be broken), a chain state with a proposal
// covariance that is mostly but not always positive definite, ridge
// directions, a cured bin and the frailty switched on or off, the cure
// coefficients moved as they are or on the cure-probability scale, and a
// generator of the harness's own. A refused run must say
// why and leave the state alone; a run must keep exactly the sweeps its
// settings say; and a run of a + b sweeps must give, to the bit, the draws
// and the final state of a run of a sweeps continued by b more, on a team
// of threads or on one.
#include "../src/fp_contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/adaptive.h"
#include "../src/curesampler.h"
#include "fake_services.h"
#include "fuzz_input.h"

namespace {

using fuzzin::dim;
using fuzzin::fail;

// A chain state in arrays of its own.
struct chain {
  int dim_ = 0, nspl = 0, nbeta = 0, nlambda = 0, nmoves = 0;
  std::vector<double> phi, beta, lambda, coords, mean, m2, cov, cov_own,
      log_scale;
  double pen = 1, delta = 1, f1 = 0, f2 = 0;
  int sweep = 0, count = 0, post = 0;
  std::vector<int> accepted;
  std::uint64_t stream[4] = {1, 2, 3, 4};

  curesampler::adaptive_state view() {
    return curesampler::adaptive_state{
        phi.data(), &pen,   &delta,           beta.data(), lambda.data(),
        &f1,        &f2,    &sweep,  coords.data(),    mean.data(), m2.data(),
        &count,     cov.data(), cov_own.data(), log_scale.data(),
        accepted.data(), &post, stream};
  }
  bool operator==(const chain& o) const {
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      return a.size() == b.size() &&
             (a.empty() ||
              std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    auto bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return same(phi, o.phi) && same(beta, o.beta) && same(lambda, o.lambda) &&
           same(coords, o.coords) &&
           same(mean, o.mean) && same(m2, o.m2) && same(cov, o.cov) &&
           same(cov_own, o.cov_own) &&
           same(log_scale, o.log_scale) && bits(pen, o.pen) &&
           bits(delta, o.delta) && bits(f1, o.f1) && bits(f2, o.f2) &&
           sweep == o.sweep && count == o.count && post == o.post &&
           accepted == o.accepted &&
           std::memcmp(stream, o.stream, sizeof stream) == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t fix = in.ConsumeIntegral<std::uint8_t>();
  fuzzin::layout lay(in, fix);
  curesampler::cure_data d = lay.data();
  // The model's options: a cured bin (sometimes outside 0..nbins, which the
  // check refuses) and whether there is a frailty.
  d.cured_bin = in.ConsumeIntegralInRange<int>(-1, 10);
  d.frailty = in.ConsumeBool();
  char check_msg[256];
  const bool layout_ok = curesampler::check_layout(d, check_msg, sizeof check_msg);

  curesampler::adaptive_settings s{};
  s.window = in.ConsumeIntegralInRange<int>(-1, 40);
  s.thin = in.ConsumeIntegralInRange<int>(0, 4);
  s.keep_after = in.ConsumeIntegralInRange<int>(-1, 40);
  s.n_splines_estimate = fuzzin::count(in, 8);
  if ((fix & 0x80) && (s.n_splines_estimate < 0 ||
                       s.n_splines_estimate > lay.nspl))
    s.n_splines_estimate = lay.nspl < 0 ? 0 : lay.nspl;
  s.nu_bd = fuzzin::scale(in);
  s.adelta_bd = fuzzin::scale(in);
  s.bdelta_bd = fuzzin::scale(in);
  s.joint = in.ConsumeBool();
  const int first = in.ConsumeIntegralInRange<int>(0, 25);
  const int second = in.ConsumeIntegralInRange<int>(0, 25);

  // The settings and layout the driver must accept.
  const bool sound = layout_ok && s.window >= 0 && s.keep_after >= 0 &&
                     s.thin >= 1 && s.n_splines_estimate >= 0 &&
                     s.n_splines_estimate <= lay.nspl;
  const int nse = s.n_splines_estimate;
  const int dimension = nse >= 0 && lay.nbeta >= 0 && lay.nlambda >= 0
                            ? nse + lay.nbeta + lay.nlambda + (d.frailty ? 2 : 0)
                            : 2;
  const int nridge = in.ConsumeIntegralInRange<int>(0, 2);
  std::vector<double> ridges(static_cast<std::size_t>(nridge) * dimension);
  for (double& v : ridges) v = in.ConsumeIntegralInRange<int>(-1, 1);
  s.ridges = ridges.data();
  s.nridge = nridge;
  // The cure scale: an intercept column (0: none) and a reference pattern
  // with 1 there.
  std::vector<double> reference(static_cast<std::size_t>(dim(lay.nbeta)));
  for (double& v : reference) v = in.ConsumeFloatingPointInRange<double>(-1, 1);
  s.cure_intercept = lay.nbeta > 0 ? in.ConsumeIntegralInRange<int>(0, lay.nbeta) : 0;
  if (s.cure_intercept > 0) reference[s.cure_intercept - 1] = 1.0;
  s.reference = reference.data();

  chain start;
  start.nmoves = curesampler::adaptive_nblocks + nridge;
  start.phi.assign(static_cast<std::size_t>(dim(lay.nspl)), 0.0);
  for (double& v : start.phi) v = in.ConsumeFloatingPointInRange<double>(-3, 3);
  start.beta.assign(static_cast<std::size_t>(dim(lay.nbeta)), 0.0);
  for (double& v : start.beta) v = in.ConsumeFloatingPointInRange<double>(-2, 2);
  start.lambda.assign(static_cast<std::size_t>(dim(lay.nlambda)), 0.0);
  for (double& v : start.lambda) v = in.ConsumeFloatingPointInRange<double>(-2, 2);
  start.f1 = in.ConsumeFloatingPointInRange<double>(-3, 3);
  start.f2 = in.ConsumeFloatingPointInRange<double>(-3, 3);
  start.pen = fuzzin::scale(in);
  start.delta = fuzzin::scale(in);
  const std::size_t dd = static_cast<std::size_t>(dimension) * dimension;
  start.coords.assign(static_cast<std::size_t>(dimension), 0.0);
  start.mean.assign(static_cast<std::size_t>(dimension), 0.0);
  start.m2.assign(dd, 0.0);
  auto cov = fuzzin::covariance(in, dimension);
  start.cov.assign(cov.get(), cov.get() + dd);
  start.log_scale.assign(static_cast<std::size_t>(start.nmoves), 0.0);
  for (double& v : start.log_scale) v = in.ConsumeFloatingPointInRange<double>(-3, 1);
  start.accepted.assign(static_cast<std::size_t>(start.nmoves), 0);
  for (auto& w : start.stream) w = in.ConsumeIntegral<std::uint64_t>() | 1u;
  const std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  const unsigned awkward_mask = in.ConsumeBool() ? 0x3f : 0xffff;
  // The second joint move, from the chain's own covariance: that of the
  // other moves, or one of its own (read last, so that the inputs before
  // it read as they did).
  s.joint_own = in.ConsumeBool();
  start.cov_own = start.cov;
  if (in.ConsumeBool()) {
    auto own = fuzzin::covariance(in, dimension);
    start.cov_own.assign(own.get(), own.get() + dd);
  }
  // The Langevin move in place of the others (read last too).
  s.mala = in.ConsumeBool();

  // Runs `sweeps` sweeps from c with the given generator; returns the kept
  // rows and their log-posterior, or false when refused.
  // Exactly the driver's columns (none of the frailty's without one), so
  // that a row written past them is caught.
  const std::size_t ncol =
      sound ? static_cast<std::size_t>(
                  curesampler::parameter_layout(d).columns())
            : 0;
  auto run = [&](chain& c, int sweeps, fake_services& svc,
                 std::vector<double>& draws, std::vector<double>& lp,
                 int threads) {
    curesampler::adaptive_settings t = s;
    t.sweeps = sweeps;
    t.threads = threads;
    const std::size_t kept = sound ? curesampler::adaptive_kept(t, c.sweep) : 0;
    std::vector<double> out(kept * ncol), vals(kept);
    curesampler::adaptive_output o{out.data(), vals.data(), kept};
    curesampler::adaptive_state st = c.view();
    char msg[64];
    std::memset(msg, 'x', sizeof msg);
    const chain before = c;
    const bool ran = curesampler::run_adaptive(d, t, st, o, svc, msg, sizeof msg);
    if (!ran) {
      if (std::memchr(msg, '\0', sizeof msg) == nullptr || msg[0] == '\0')
        fail("refusal without a terminated message");
      if (!(c == before)) fail("refused run changed the chain state");
      return false;
    }
    if (c.sweep != before.sweep + sweeps) fail("sweep count not advanced");
    // Kept rows, stored row-major here for concatenation.
    for (std::size_t r = 0; r < kept; ++r) {
      for (std::size_t j = 0; j < ncol; ++j) draws.push_back(out[r + j * kept]);
      lp.push_back(vals[r]);
    }
    return true;
  };

  chain whole = start, parts = start;
  std::vector<double> dw, lw, dp, lp;
  fake_services g1(seed, awkward_mask, 0), g2(seed, awkward_mask, 0);
  const bool ran = run(whole, first + second, g1, dw, lw, 1);
  if (ran != sound) {
    std::fprintf(stderr, "adaptive driver %s a run the harness finds %s\n",
                 ran ? "ran" : "refused", sound ? "sound" : "unsound");
    std::abort();
  }
  if (!ran) return 0;
  // The parts on a team of threads: the same draws.
  run(parts, first, g2, dp, lp, 2);
  run(parts, second, g2, dp, lp, 3);
  if (!(whole == parts)) fail("a continued run ends in another state");
  if (dw.size() != dp.size() ||
      (!dw.empty() &&
       std::memcmp(dw.data(), dp.data(), dw.size() * sizeof(double)) != 0) ||
      (!lw.empty() &&
       std::memcmp(lw.data(), lp.data(), lw.size() * sizeof(double)) != 0))
    fail("a continued run keeps other draws");
  return 0;
}
