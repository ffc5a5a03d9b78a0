// Arbitrary bytes decoded into a data layout and a parameter state. The
// layout check must refuse what would index outside the arrays, without
// itself reading outside them; what it accepts must evaluate cleanly, twice
// to the same bits (working storage is reused, so a value left over from the
// first evaluation would show), and logpost_'s core, fed the 26 arguments,
// must agree with both the check and the value. The chain driver's
// block-wise evaluator then follows one sweep of proposals and acceptances
// drawn from the bytes: every value it gives must be the full
// evaluation's, to the bit, and its current point the one accepted.
#include "../src/fp_contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/block_evaluator.h"
#include "../src/curesampler.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  using fuzzin::dim;
  using fuzzin::doubles;
  using fuzzin::exact;
  const std::uint8_t fix = in.ConsumeIntegral<std::uint8_t>();
  const std::size_t msg_len = in.ConsumeIntegralInRange<std::size_t>(1, 300);
  fuzzin::layout lay(in, fix);
  const int nspl = lay.nspl, nbeta = lay.nbeta, nlambda = lay.nlambda;
  const double pen = fuzzin::awkward_double(in);
  const double frailty1 = fuzzin::awkward_double(in);
  const double frailty2 = fuzzin::awkward_double(in);
  auto phi = doubles(in, dim(nspl));
  auto beta = doubles(in, dim(nbeta));
  auto lambda = doubles(in, dim(nlambda));

  const curesampler::cure_data d = lay.data();
  const curesampler::cure_state s{phi.get(), pen,       frailty1,
                                  frailty2,  beta.get(), lambda.get()};

  // The message buffer is exactly as long as the check is told.
  auto msg = exact<char>(static_cast<long long>(msg_len));
  const bool ok = curesampler::check_layout(d, msg.get(), msg_len);

  // The arguments in logpost_'s order, as a host passes them.
  const curesampler::logpost_args args{
      &lay.ns,      &lay.nt,           &lay.nc,        lay.counts.get(),
      lay.event.get(), lay.begin.get(), &lay.nspl,     &lay.rank,
      phi.get(),    lay.sb.get(),      lay.sbm.get(),  &lay.nbins,
      &lay.width,   lay.upto.get(),    lay.penalty.get(), &pen,
      &frailty1,    &frailty2,         lay.x.get(),    beta.get(),
      &lay.nbeta,   lay.w.get(),       lambda.get(),   &lay.nlambda,
      &lay.sd_cov,  &lay.sd_frailty};
  double exported = 0.0;
  auto exported_msg = exact<char>(static_cast<long long>(msg_len));
  const bool exported_ok =
      curesampler::logpost_value(args, &exported, exported_msg.get(), msg_len);
  if (exported_ok != ok) {
    std::fprintf(stderr, "check_layout says %d, logpost_value says %d\n", ok,
                 exported_ok);
    std::abort();
  }
  if (!ok) {
    if (std::memchr(msg.get(), '\0', msg_len) == nullptr ||
        std::memchr(exported_msg.get(), '\0', msg_len) == nullptr) {
      std::fprintf(stderr, "refusal message not terminated\n");
      std::abort();
    }
    if (std::strcmp(msg.get(), exported_msg.get()) != 0) {
      std::fprintf(stderr, "refusals differ: '%s' and '%s'\n", msg.get(),
                   exported_msg.get());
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

  // The current point as the test follows it, against the evaluator's own.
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
  using curesampler::mh_block;
  curesampler::block_evaluator<curesampler::exact_terms> be(d);
  curesampler::chain_point init;
  if (!be.allocate() || !init.allocate(d)) std::abort();
  init.set(mh_block::phi_bd, phi_cur.data());
  init.set(mh_block::beta, beta_cur.data());
  init.set(mh_block::lambda, lambda_cur.data());
  init.set(mh_block::frailty1, &f1_cur);
  init.set(mh_block::frailty2, &f2_cur);
  expect(be.start(init, pen_cur), v1, "start");
  // The evaluator's current point is the one the test took.
  auto expect_current = [&] {
    const curesampler::chain_point& c = be.current();
    auto same = [](const double* a, const std::vector<double>& b) {
      for (std::size_t k = 0; k < b.size(); ++k)
        if (!fuzzin::same(a[k], b[k])) return false;
      return true;
    };
    if (!same(c.phi(), phi_cur) || !same(c.beta(), beta_cur) ||
        !same(c.lambda(), lambda_cur) || !fuzzin::same(c.frailty1(), f1_cur) ||
        !fuzzin::same(c.frailty2(), f2_cur)) {
      std::fprintf(stderr, "the evaluator's current point is not the one accepted\n");
      std::abort();
    }
  };
  const int sweeps = in.ConsumeIntegralInRange<int>(1, 3);
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    auto phi_prop = doubles(in, dim(nspl));
    expect(be.propose(mh_block::phi_bd, phi_prop.get()),
           full(phi_prop.get(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "phi proposal");
    if (in.ConsumeBool()) {
      phi_cur.assign(phi_prop.get(), phi_prop.get() + dim(nspl));
      be.accept();
    }
    pen_cur = fuzzin::awkward_double(in);
    expect(be.refresh(pen_cur),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "refresh");
    auto beta_prop = doubles(in, dim(nbeta));
    expect(be.propose(mh_block::beta, beta_prop.get()),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_prop.get(),
                lambda_cur.data()),
           "beta proposal");
    if (in.ConsumeBool()) {
      beta_cur.assign(beta_prop.get(), beta_prop.get() + dim(nbeta));
      be.accept();
    }
    auto lambda_prop = doubles(in, dim(nlambda));
    expect(be.propose(mh_block::lambda, lambda_prop.get()),
           full(phi_cur.data(), pen_cur, f1_cur, f2_cur, beta_cur.data(),
                lambda_prop.get()),
           "lambda proposal");
    if (in.ConsumeBool()) {
      lambda_cur.assign(lambda_prop.get(), lambda_prop.get() + dim(nlambda));
      be.accept();
    }
    const double f1 = fuzzin::awkward_double(in);
    expect(be.propose(mh_block::frailty1, &f1),
           full(phi_cur.data(), pen_cur, f1, f2_cur, beta_cur.data(),
                lambda_cur.data()),
           "frailty1 proposal");
    if (in.ConsumeBool()) {
      f1_cur = f1;
      be.accept();
    }
    const double f2 = fuzzin::awkward_double(in);
    expect(be.propose(mh_block::frailty2, &f2),
           full(phi_cur.data(), pen_cur, f1_cur, f2, beta_cur.data(),
                lambda_cur.data()),
           "frailty2 proposal");
    if (in.ConsumeBool()) {
      f2_cur = f2;
      be.accept();
    }
    expect_current();
  }
  return 0;
}
