// The Markov chain driver: five adaptive Metropolis blocks and two gamma
// draws per sweep.
#include "fp_contract.h"

#include <array>
#include <cstdio>

#include "curesampler.h"
#include "block_evaluator.h"
#include "chain_point.h"
#include "interrupt.h"
#include "services.h"

namespace curesampler {

namespace {

// Acceptance targets, single-precision constants widened to double.
constexpr double targetrate = 0.4399999976158142;      // 0.44f, blocks 4, 5
constexpr double targetratemult = 0.23000000417232513;  // 0.23f, blocks 1-3

// Scores every proposal with a full evaluation of the log-posterior: the
// reference the block-wise evaluator is tested against, with its interface.
class full_evaluator {
 public:
  explicit full_evaluator(const cure_data& d) : d_(d) {}
  bool allocate() noexcept { return points_.allocate(d_) && wk_.allocate(d_); }
  double start(const chain_point& p, double pen) {
    points_.reset(p);
    return refresh(pen);
  }
  double refresh(double pen) {
    pen_ = pen;
    return eval(point_pair::none);
  }
  double propose(mh_block b, const double* x) {
    points_.propose(b, x);
    return eval(static_cast<int>(b));
  }
  void accept() { points_.accept(); }
  const chain_point& current() const { return points_.current(); }

 private:
  // The current point with block `proposed`, if any, from the proposal.
  double eval(int proposed) {
    auto at = [&](mh_block b) {
      return static_cast<int>(b) == proposed ? points_.proposal()[b]
                                             : points_.current()[b];
    };
    const cure_state s{at(mh_block::phi_bd), pen_,
                       *at(mh_block::frailty1), *at(mh_block::frailty2),
                       at(mh_block::beta), at(mh_block::lambda)};
    return logpost_eval(d_, s, wk_);
  }
  const cure_data& d_;
  point_pair points_;
  double pen_ = 0.0;
  logpost_work wk_;
};

// One Metropolis block of the chain: its proposal, normal draws and, for
// the three vector blocks, the Cholesky factor of its proposal covariance
// and the product L z; a frailty parameter steps by its normal draw alone.
struct block_move {
  int n;                 // values in the block
  int ne;                // those sampled; the others are proposed at 10
  const double* sigma;   // proposal covariance, null for a scalar block
  double sd;             // proposal scale, adapted
  const double* sd0;     // gain of the adaptation
  const double* target;  // acceptance target
  double* out;           // the draws, one row per sweep
  std::vector<double> prop, z, l, t;
  bool allocate() noexcept {
    const std::size_t ns = static_cast<std::size_t>(ne);
    const std::size_t nl = sigma == nullptr ? 0 : ns;
    return take(prop, static_cast<std::size_t>(n)) && take(z, ns) &&
           take(l, nl * nl) && take(t, nl);
  }
  // The proposal from the block's current values cur: cur + sd L z on the
  // sampled values (cur + sd z for a scalar block); the fixed spline
  // coefficients ride at 10.
  const double* propose(const double* cur, chain_services& svc) {
    svc.normals(ne, z.data());
    const double* step = z.data();
    if (sigma != nullptr) {
      mat_vec(l.data(), ne, z.data(), t.data());
      step = t.data();
    }
    for (int k = 0; k < ne; ++k) prop[k] = cur[k] + sd * step[k];
    for (int k = ne; k < n; ++k) prop[k] = 10.0;
    return prop.data();
  }
};

// The five blocks, in mh_block order.
std::array<block_move, mh_nblocks> block_moves(const promtimectd_args& a,
                                               const cure_data& d) {
  return {{{d.nsplines_bd, *a.n_splines_estimate, a.sigma_phi_bd,
            *a.phi_bd_init_sd_prop, a.phi_bd_init_sd_prop, &targetratemult,
            a.phi_bd},
           {d.nbeta, d.nbeta, a.sigma_beta, *a.beta_init_sd_prop,
            a.beta_init_sd_prop, &targetratemult, a.beta},
           {d.nlambda, d.nlambda, a.sigma_lambda, *a.lambda_init_sd_prop,
            a.lambda_init_sd_prop, &targetratemult, a.lambda},
           {1, 1, nullptr, *a.frailty1_init_sd_prop, a.frailty1_init_sd_prop,
            &targetrate, a.frailty1},
           {1, 1, nullptr, *a.frailty2_init_sd_prop, a.frailty2_init_sd_prop,
            &targetrate, a.frailty2}}};
}

void initial_point(const promtimectd_args& a, chain_point& p) {
  p.set(mh_block::phi_bd, a.phi_bd_init);
  p.set(mh_block::beta, a.beta_init);
  p.set(mh_block::lambda, a.lambda_init);
  p.set(mh_block::frailty1, a.frailty1_init);
  p.set(mh_block::frailty2, a.frailty2_init);
}

// For the not_pd codes, detail carries the nonzero result of cholesky_factor, which describe()
// prints as the leading minor; otherwise it is 0.
struct chain_status {
  enum code_t { ok, no_memory, not_pd_phi, not_pd_beta, not_pd_lambda } code;
  int detail;
};

template <class evaluator>
chain_status run_chain(const promtimectd_args& a, const cure_data& d,
                       chain_services& svc, double* lp) {
  const std::size_t it = static_cast<std::size_t>(*a.iteration);
  std::array<block_move, mh_nblocks> mv = block_moves(a, d);
  for (block_move& m : mv)
    if (!m.allocate()) return chain_status{chain_status::no_memory, 0};
  // Factor first, so that a covariance that is not positive definite is
  // refused before any output is written.
  for (int b = 0; b < mh_nblocks; ++b) {
    if (mv[b].sigma == nullptr) continue;
    const int info = cholesky_factor(mv[b].l.data(), mv[b].ne, mv[b].sigma);
    if (info != 0)
      return chain_status{
          static_cast<chain_status::code_t>(chain_status::not_pd_phi + b), info};
  }

  evaluator ev(d);
  chain_point init;
  if (!ev.allocate() || !init.allocate(d))
    return chain_status{chain_status::no_memory, 0};
  initial_point(a, init);
  a.pen_bd[0] = *a.pen_bd_init;
  a.delta_bd[0] = *a.delta_bd_init;
  double lcur = ev.start(init, a.pen_bd[0]);
  const int rank = d.rank_penalty;
  const double nu = *a.nu_bd;

  // Six evaluations a sweep.
  const std::size_t every = interrupt_every(d, 6);

  for (int cpt = 1; cpt <= *a.iteration; ++cpt) {
    const std::size_t r = static_cast<std::size_t>(cpt) - 1;
    for (int b = 0; b < mh_nblocks; ++b) {
      block_move& m = mv[b];
      const mh_block blk = static_cast<mh_block>(b);
      const double lprop = ev.propose(blk, m.propose(ev.current()[blk], svc));
      const bool accepted = metropolis_decide(&lcur, lprop, cpt, *a.updatesd,
                                              *m.sd0, &m.sd, *m.target);
      a.accept[r + static_cast<std::size_t>(b) * it] = accepted ? 1 : 0;
      if (accepted) ev.accept();
      const double* cur = ev.current()[blk];
      for (int k = 0; k < m.n; ++k) m.out[r + k * it] = cur[k];
      if (blk != mh_block::phi_bd) continue;

      // pen_bd, then delta_bd, from their gamma full conditionals. The
      // rate of pen_bd holds the sum nu_bd + delta_bd.
      const double q = quad_form(d.penalty_bd, rank, ev.current().phi());
      a.pen_bd[r + 1] = svc.gamma((static_cast<double>(rank) + nu) * 0.5,
                                  ((nu + a.delta_bd[r]) + q) * 0.5);
      a.delta_bd[r + 1] = svc.gamma(0.5 * nu + *a.adelta_bd,
                                    nu * a.pen_bd[r + 1] * 0.5 + *a.bdelta_bd);
      lcur = ev.refresh(a.pen_bd[r + 1]);
    }
    if (lp != nullptr) lp[r] = lcur;
    if (static_cast<std::size_t>(cpt) % every == 0) svc.check_interrupt();
  }
  return chain_status{chain_status::ok, 0};
}

// The sign checks must precede run_chain, which converts these counts to std::size_t, where a
// negative value would become huge. An iteration of 0 is allowed: the loop is skipped and just the
// starting pen_bd and delta_bd are stored.
bool check_chain_args(const promtimectd_args& a, const cure_data& d,
                      char* msg, std::size_t len) {
  if (*a.iteration < 0) {
    std::snprintf(msg, len, "iteration = %d must not be negative", *a.iteration);
    return false;
  }
  if (*a.n_splines_estimate < 0) {
    std::snprintf(msg, len, "n_splines_estimate = %d must not be negative",
                  *a.n_splines_estimate);
    return false;
  }
  if (!check_layout(d, msg, len)) return false;
  // Equality is allowed and means that no coefficient is held fixed.
  if (*a.n_splines_estimate > d.nsplines_bd) {
    std::snprintf(msg, len, "n_splines_estimate = %d exceeds nsplines_bd = %d",
                  *a.n_splines_estimate, d.nsplines_bd);
    return false;
  }
  return true;
}

// Expects a failed status. A code not tested by name falls through to sigma_lambda, so a new code
// needs its own branch.
void describe(const chain_status& st, char* msg, std::size_t len) {
  if (st.code == chain_status::no_memory) {
    std::snprintf(msg, len, "could not allocate working storage");
    return;
  }
  const char* name = st.code == chain_status::not_pd_phi    ? "sigma_phi_bd"
                     : st.code == chain_status::not_pd_beta ? "sigma_beta"
                                                            : "sigma_lambda";
  std::snprintf(msg, len,
                "%s is not positive definite (the factorisation fails at "
                "leading minor %d)",
                name, st.detail);
}

}  // namespace

bool run_promtimectd(const promtimectd_args& a, bool full,
                     chain_services& services, char* msg, std::size_t len,
                     double* lp) {
  const cure_data d = data_of(a);
  if (!check_chain_args(a, d, msg, len)) return false;
  const chain_status st =
      full ? run_chain<full_evaluator>(a, d, services, lp)
           : run_chain<block_evaluator<exact_terms>>(a, d, services, lp);
  if (st.code == chain_status::ok) return true;
  describe(st, msg, len);
  return false;
}

}  // namespace curesampler
