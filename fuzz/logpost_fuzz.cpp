// Arbitrary bytes decoded into a data layout and a parameter state. The
// layout check must refuse what would index outside the arrays, without
// itself reading outside them; what it accepts must evaluate cleanly, twice
// to the same bits (working storage is reused, so a value left over from the
// first evaluation would show), and the exported routine must agree with
// both the check and the value. The chain driver's block-wise evaluator
// then follows one sweep of proposals and acceptances drawn from the bytes,
// and every value it gives must be the full evaluation's, to the bit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../src/blockwise.h"
#include "../src/curesampler.h"
#include "fuzz_input.h"

namespace {

struct refused {};

}  // namespace

// The exported routine reports a refused layout through R's error call;
// outside R it becomes an exception the harness catches.
extern "C" [[noreturn]] void Rf_error(const char*, ...) { throw refused{}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  using fuzzin::count;
  using fuzzin::dim;
  using fuzzin::doubles;
  using fuzzin::exact;
  // Each bit repairs one invariant, so that both accepted and refused
  // layouts are common whatever the rest of the bytes say.
  const std::uint8_t fix = in.ConsumeIntegral<std::uint8_t>();
  const std::size_t msg_len = in.ConsumeIntegralInRange<std::size_t>(1, 300);

  int ns = count(in, 6);
  int nspl = count(in, 8);
  int rank = count(in, 9);
  int nbins = count(in, 8);
  const int nbeta = count(in, 4);
  const int nlambda = count(in, 4);
  if ((fix & 0x20) && nbins < 1) nbins = 1;
  if ((fix & 0x40) && rank > nspl) rank = nspl;

  auto counts = exact<int>(dim(ns));
  long long total = 0;
  for (int i = 0; i < ns; ++i) {
    int m = in.ConsumeIntegralInRange<int>(-1, 4);
    if ((fix & 0x01) && m < 1) m = 1;
    counts[i] = m;
    total += m;
  }
  int nc = count(in, 24);
  if ((fix & 0x02) && total >= 0) nc = static_cast<int>(total);

  auto begin = exact<double>(dim(nc));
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
  int nt = count(in, 24);
  if (fix & 0x08) {
    nt = nc > 0 ? 1 : 0;
    for (int k = 1; k < nc; ++k)
      if (begin[k] == 0) ++nt;
  }
  auto upto = exact<int>(dim(nc));
  for (int k = 0; k < nc; ++k) {
    int u = in.ConsumeIntegralInRange<int>(-1, 10);
    if (fix & 0x10) u = nbins > 0 ? 1 + (u < 0 ? -u : u) % nbins : u;
    upto[k] = u;
  }
  auto event = exact<double>(dim(nc));
  for (int k = 0; k < nc; ++k)
    event[k] = in.ConsumeBool() ? static_cast<double>(in.ConsumeBool())
                                : fuzzin::awkward_double(in);

  const double width = fuzzin::scale(in);
  const double sd_cov = fuzzin::scale(in);
  const double sd_frailty = fuzzin::scale(in);
  const double pen = fuzzin::awkward_double(in);
  const double frailty1 = fuzzin::awkward_double(in);
  const double frailty2 = fuzzin::awkward_double(in);
  auto phi = doubles(in, dim(nspl));
  auto beta = doubles(in, dim(nbeta));
  auto lambda = doubles(in, dim(nlambda));
  auto penalty = doubles(in, dim(rank) * dim(rank));
  auto sbm = doubles(in, dim(nbins) * dim(nspl));
  auto sb = doubles(in, dim(nc) * dim(nspl));
  auto x = doubles(in, dim(nt) * dim(nbeta));
  auto w = doubles(in, dim(nc) * dim(nlambda));

  const curesampler::cure_data d{
      ns,          nt,     nc,       counts.get(), event.get(), begin.get(),
      nspl,        rank,   sb.get(), sbm.get(),    nbins,       width,
      upto.get(),  penalty.get(),    x.get(),      nbeta,       w.get(),
      nlambda,     sd_cov, sd_frailty};
  const curesampler::cure_state s{phi.get(), pen,       frailty1,
                                  frailty2,  beta.get(), lambda.get()};

  // The message buffer is exactly as long as the check is told.
  auto msg = exact<char>(static_cast<long long>(msg_len));
  const bool ok = curesampler::check_layout(d, msg.get(), msg_len);

  double exported = 0.0;
  bool exported_ok = true;
  try {
    exported = logpost_(&ns, &nt, &nc, counts.get(), event.get(), begin.get(),
                        &nspl, &rank, phi.get(), sb.get(), sbm.get(), &nbins,
                        &width, upto.get(), penalty.get(), &pen, &frailty1,
                        &frailty2, x.get(), beta.get(), &nbeta, w.get(),
                        lambda.get(), &nlambda, &sd_cov, &sd_frailty);
  } catch (const refused&) {
    exported_ok = false;
  }
  if (exported_ok != ok) {
    std::fprintf(stderr, "check_layout says %d, logpost_ says %d\n", ok,
                 exported_ok);
    std::abort();
  }
  if (!ok) {
    if (std::memchr(msg.get(), '\0', msg_len) == nullptr) {
      std::fprintf(stderr, "refusal message not terminated\n");
      std::abort();
    }
    return 0;
  }
  curesampler::logpost_work wk;
  if (!wk.allocate(d)) std::abort();
  const double v1 = curesampler::logpost_eval(d, s, wk);
  const double v2 = curesampler::logpost_eval(d, s, wk);
  if (!fuzzin::same(v1, v2) || !fuzzin::same(v1, exported)) {
    std::fprintf(stderr, "evaluations differ: %a %a %a\n", v1, v2, exported);
    std::abort();
  }

  // The driver's current arrays, which the block-wise evaluator reads.
  std::vector<double> phi_cur(phi.get(), phi.get() + dim(nspl));
  std::vector<double> beta_cur(beta.get(), beta.get() + dim(nbeta));
  std::vector<double> lambda_cur(lambda.get(), lambda.get() + dim(nlambda));
  double f1_cur = frailty1, f2_cur = frailty2, pen_cur = pen;
  auto full = [&](const double* p, double pn, double f1, double f2,
                  const double* b, const double* l) {
    const curesampler::cure_state st{p, pn, f1, f2, b, l};
    return curesampler::logpost_eval(d, st, wk);
  };
  auto expect = [](double got, double want, const char* what) {
    if (!fuzzin::same(got, want)) {
      std::fprintf(stderr, "block-wise %s gives %a, full evaluation %a\n",
                   what, got, want);
      std::abort();
    }
  };
  curesampler::block_evaluator be(d, phi_cur.data(), beta_cur.data(),
                                  lambda_cur.data(), &f1_cur, &f2_cur);
  if (!be.allocate()) std::abort();
  expect(be.start(pen_cur), v1, "start");
  const int sweeps = in.ConsumeIntegralInRange<int>(1, 3);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    auto phi_prop = doubles(in, dim(nspl));
    expect(be.eval_phi(phi_prop.get(), pen_cur),
           full(phi_prop.get(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "phi proposal");
    if (in.ConsumeBool()) {
      phi_cur.assign(phi_prop.get(), phi_prop.get() + dim(nspl));
      be.keep(1);
    }
    pen_cur = fuzzin::awkward_double(in);
    expect(be.refresh(pen_cur),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "refresh");
    auto beta_prop = doubles(in, dim(nbeta));
    expect(be.eval_beta(beta_prop.get()),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_prop.get(),
                lambda_cur.data()),
           "beta proposal");
    if (in.ConsumeBool()) {
      beta_cur.assign(beta_prop.get(), beta_prop.get() + dim(nbeta));
      be.keep(2);
    }
    auto lambda_prop = doubles(in, dim(nlambda));
    expect(be.eval_lambda(lambda_prop.get()),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_prop.get()),
           "lambda proposal");
    if (in.ConsumeBool()) {
      lambda_cur.assign(lambda_prop.get(), lambda_prop.get() + dim(nlambda));
      be.keep(3);
    }
    const double f1 = fuzzin::awkward_double(in);
    expect(be.eval_frailty1(f1),
           full(phi_cur.data(), pen_cur, f1, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "frailty1 proposal");
    if (in.ConsumeBool()) {
      f1_cur = f1;
      be.keep(4);
    }
    const double f2 = fuzzin::awkward_double(in);
    expect(be.eval_frailty2(f2),
           full(phi_cur.data(), pen_cur, f1_cur, f2, beta_cur.data(),
                lambda_cur.data()),
           "frailty2 proposal");
    if (in.ConsumeBool()) {
      f2_cur = f2;
      be.keep(5);
    }
  }
  return 0;
}
