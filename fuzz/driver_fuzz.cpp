// The chain driver over arbitrary bytes: a data layout and the chain's
// limits (either may be broken), starting values, proposal covariances, and
// a generator of the harness's own in place of R's. Every output array is
// exactly as long as promtimectd_ documents it and starts filled with a
// sentinel. A refused chain must say why and leave every output untouched;
// a chain that runs must write every output element; the block-wise driver
// and the reference driver (a full evaluation per proposal) must give the
// same bits from the same draws, also when a draw throws part-way through.
#include "../src/fp_contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/curesampler.h"
#include "../src/services.h"
#include "fake_services.h"
#include "fuzz_input.h"

namespace {

using fuzzin::dim;
using fuzzin::fail;

// A NaN whose payload no arithmetic of the driver produces.
double make_sentinel() {
  const std::uint64_t bits = 0x7ff4dead5eed1e55ULL;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
constexpr int accept_sentinel = -7;

bool is_sentinel(double v) {
  const double s = make_sentinel();
  return std::memcmp(&v, &s, sizeof v) == 0;
}

// The chain's outputs, each exactly as long as promtimectd_'s banner says.
struct outputs {
  long long n_phi, n_pen, n_it, n_beta, n_lambda, n_accept;
  std::unique_ptr<double[]> phi, pen, delta, f1, f2, beta, lambda;
  std::unique_ptr<int[]> accept;

  outputs(int iteration, int nspl, int nbeta, int nlambda)
      : n_phi(dim(iteration) * dim(nspl)), n_pen(dim(iteration) + 1),
        n_it(dim(iteration)), n_beta(dim(iteration) * dim(nbeta)),
        n_lambda(dim(iteration) * dim(nlambda)), n_accept(dim(iteration) * 5) {
    const double s = make_sentinel();
    phi = filled(n_phi, s);
    pen = filled(n_pen, s);
    delta = filled(n_pen, s);
    f1 = filled(n_it, s);
    f2 = filled(n_it, s);
    beta = filled(n_beta, s);
    lambda = filled(n_lambda, s);
    accept = fuzzin::exact<int>(n_accept);
    for (long long i = 0; i < n_accept; ++i) accept[i] = accept_sentinel;
  }
  static std::unique_ptr<double[]> filled(long long n, double v) {
    auto a = fuzzin::exact<double>(n);
    for (long long i = 0; i < n; ++i) a[i] = v;
    return a;
  }
  // Calls f(name, array, length) for each double output.
  template <class F>
  void each(F&& f) const {
    f("phi_bd", phi.get(), n_phi);
    f("pen_bd", pen.get(), n_pen);
    f("delta_bd", delta.get(), n_pen);
    f("frailty1", f1.get(), n_it);
    f("frailty2", f2.get(), n_it);
    f("beta", beta.get(), n_beta);
    f("lambda", lambda.get(), n_lambda);
  }
};

void expect_untouched(const outputs& o) {
  o.each([](const char* name, const double* a, long long n) {
    for (long long i = 0; i < n; ++i)
      if (!is_sentinel(a[i])) {
        std::fprintf(stderr, "refused chain wrote %s[%lld]\n", name, i);
        std::abort();
      }
  });
  for (long long i = 0; i < o.n_accept; ++i)
    if (o.accept[i] != accept_sentinel) fail("refused chain wrote accept");
}

void expect_written(const outputs& o) {
  o.each([](const char* name, const double* a, long long n) {
    for (long long i = 0; i < n; ++i)
      if (is_sentinel(a[i])) {
        std::fprintf(stderr, "chain left %s[%lld] unwritten\n", name, i);
        std::abort();
      }
  });
  for (long long i = 0; i < o.n_accept; ++i)
    if (o.accept[i] != 0 && o.accept[i] != 1) fail("accept not 0 or 1");
}

void expect_same(const outputs& a, const outputs& b) {
  std::vector<const double*> theirs;
  b.each([&](const char*, const double* v, long long) { theirs.push_back(v); });
  std::size_t k = 0;
  a.each([&](const char* name, const double* v, long long n) {
    if (n > 0 && std::memcmp(v, theirs[k], static_cast<std::size_t>(n) *
                                               sizeof(double)) != 0) {
      std::fprintf(stderr, "block-wise and reference chains differ in %s\n",
                   name);
      std::abort();
    }
    ++k;
  });
  if (a.n_accept > 0 &&
      std::memcmp(a.accept.get(), b.accept.get(),
                  static_cast<std::size_t>(a.n_accept) * sizeof(int)) != 0)
    fail("block-wise and reference chains differ in accept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t fix = in.ConsumeIntegral<std::uint8_t>();
  fuzzin::layout lay(in, fix);
  int iteration = fuzzin::count(in, 12);
  int updatesd = in.ConsumeIntegralInRange<int>(0, 16);
  int nse = fuzzin::count(in, 8);
  if ((fix & 0x80) && (nse < 0 || nse > lay.nspl))
    nse = lay.nspl < 0 ? 0 : lay.nspl;

  auto phi_init = fuzzin::doubles(in, dim(lay.nspl));
  auto beta_init = fuzzin::doubles(in, dim(lay.nbeta));
  auto lambda_init = fuzzin::doubles(in, dim(lay.nlambda));
  double pen_init = fuzzin::scale(in);
  double delta_init = fuzzin::scale(in);
  double nu = fuzzin::scale(in);
  double adelta = fuzzin::scale(in);
  double bdelta = fuzzin::scale(in);
  double f1_init = fuzzin::awkward_double(in);
  double f2_init = fuzzin::awkward_double(in);
  double sd_prop[5];
  for (double& v : sd_prop) v = fuzzin::scale(in);
  auto sigma_phi = fuzzin::covariance(in, nse);
  auto sigma_beta = fuzzin::covariance(in, lay.nbeta);
  auto sigma_lambda = fuzzin::covariance(in, lay.nlambda);
  const std::uint64_t seed = in.ConsumeIntegral<std::uint64_t>();
  const unsigned awkward_mask = in.ConsumeBool() ? 0x3f : 0xffff;
  const long stop_at =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<long>(1, 80) : 0;
  const int own_seed = in.ConsumeIntegral<int>();

  // What the driver must refuse: limits it would index outside its arrays
  // with, and covariances that cannot be factored.
  const curesampler::cure_data d = lay.data();
  char check_msg[256];
  bool sound = iteration >= 0 && nse >= 0 &&
               curesampler::check_layout(d, check_msg, sizeof check_msg) &&
               nse <= lay.nspl;
  if (sound) {
    struct {
      int n;
      const double* a;
    } const sigmas[] = {{nse, sigma_phi.get()},
                        {lay.nbeta, sigma_beta.get()},
                        {lay.nlambda, sigma_lambda.get()}};
    for (const auto& s : sigmas) {
      std::vector<double> l(static_cast<std::size_t>(dim(s.n) * dim(s.n)));
      if (curesampler::cholesky_factor(l.data(), s.n, s.a) != 0) sound = false;
    }
  }

  // Runs one driver into fresh outputs; returns whether it ran to the end.
  auto run = [&](bool full, outputs& o, bool& threw) {
    // The arguments in promtimectd_'s order, as a host passes them.
    const curesampler::promtimectd_args a{
        &iteration,        &updatesd,         &lay.ns,
        &lay.nt,           &lay.nc,           lay.counts.get(),
        lay.event.get(),   lay.begin.get(),   &lay.nspl,
        &nse,              &lay.rank,         o.phi.get(),
        phi_init.get(),    lay.sb.get(),      lay.sbm.get(),
        &lay.nbins,        &lay.width,        lay.upto.get(),
        lay.penalty.get(), o.pen.get(),       &pen_init,
        &nu,               o.delta.get(),     &delta_init,
        &adelta,           &bdelta,           o.f1.get(),
        &f1_init,          o.f2.get(),        &f2_init,
        lay.x.get(),       o.beta.get(),      beta_init.get(),
        &lay.nbeta,        lay.w.get(),       o.lambda.get(),
        lambda_init.get(), &lay.nlambda,      &lay.sd_cov,
        &lay.sd_frailty,   &sd_prop[0],       &sd_prop[1],
        &sd_prop[2],       &sd_prop[3],       &sd_prop[4],
        o.accept.get(),    sigma_phi.get(),   sigma_beta.get(),
        sigma_lambda.get()};
    fake_services services(seed, awkward_mask, stop_at);
    unifseed_(&own_seed);
    char msg[64];
    std::memset(msg, 'x', sizeof msg);
    threw = false;
    bool ran = false;
    try {
      ran = curesampler::run_promtimectd(a, full, services, msg, sizeof msg);
    } catch (const stopped&) {
      threw = true;
    }
    if (!ran && !threw) {
      if (std::memchr(msg, '\0', sizeof msg) == nullptr || msg[0] == '\0')
        fail("refusal without a terminated message");
      expect_untouched(o);
    }
    return ran;
  };

  outputs blockwise(iteration, lay.nspl, lay.nbeta, lay.nlambda);
  outputs reference(iteration, lay.nspl, lay.nbeta, lay.nlambda);
  bool threw_b = false, threw_r = false;
  const bool ran_b = run(false, blockwise, threw_b);
  const bool ran_r = run(true, reference, threw_r);
  if (ran_b != ran_r || threw_b != threw_r)
    fail("block-wise and reference drivers end differently");
  if (!threw_b && ran_b != sound) {
    std::fprintf(stderr, "driver %s a chain the harness finds %s\n",
                 ran_b ? "ran" : "refused", sound ? "sound" : "unsound");
    std::abort();
  }
  if (ran_b) expect_written(blockwise);
  expect_same(blockwise, reference);
  return 0;
}
