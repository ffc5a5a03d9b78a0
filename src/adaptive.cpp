// The adaptive chain driver.
//
// A sweep (one load and save of the host generator's state, one more
// evaluation than promtimectd_'s, subjects scored in log space): the
// spline coefficients, then pen_bd and delta_bd from their
// gamma full conditionals, then beta, lambda, frailty1 and frailty2, each a
// random-walk Metropolis block scored by the block-wise evaluator; then one
// joint move over all sampled parameters. Block b proposes
// x_b + exp(log_scale_b) L_b z with L_b L_b' = (2.38^2 / d_b) C_b, C_b the
// conditional covariance of the block given the others under the base
// covariance `cov`; the joint move uses (2.38^2 / d) cov itself, so that
// directions across blocks (the cure intercept against the level of the
// baseline) are proposed as a whole; then the ridge moves; and with
// settings.joint_own a second joint move, of its own scale, from the
// chain's own covariance estimate cov_own, where `cov` is the chains'
// pooled one. With a frailty the chains' posterior is a long curved ridge:
// the second move along it, in the shape the chain saw where it went,
// about halves the sweeps the fits of a frailty need, for about 30 per
// cent more time a sweep.
//
// With a frailty and settings.cure_intercept, the blocks, the joint move
// and the ridge moves act on the coordinates of coordinates.h in place of
// the cure intercept, frailty1 and the sampled spline coefficients, and
// the covariance is that of the coordinates; the map's Jacobian is 1, so
// the target stays the log-posterior, and the kept draws are the
// parameters. The state carries the coordinates, whose bits alone make a
// continued run the same as one long run.
//
// Adaptation, during sweeps 1..window only: each log scale moves toward its
// acceptance target by a Robbins-Monro step (sweep^-0.6); `cov` is
// re-estimated from the chain at the ends of epochs that double in length
// and end at the window, each epoch's own draws only (the first half of
// the run to date, still travelling, is left out), with a small ridge;
// cov_own takes the same estimate.
// After the window nothing adapts: the kept draws come from one fixed
// Markov kernel.
//
// Bits: the draws come from the seed and the data through the package's
// own arithmetic wherever it can be had: no contraction into fused
// multiply-adds whatever the target (fp_contract.h), the proposals' factors
// from the package's own Cholesky (proposal_cholesky), and the exp, log1p
// and expm1 of the passes over the records and of the baseline's bins from
// vector_math.h, whose every form gives the same bits. So neither the
// instruction set the package is compiled for (-march=native) nor the BLAS
// and LAPACK that R links changes them (tools/blas-check.sh). They still
// take the C library's std::exp here (the acceptance test and the proposal
// scales) and std::pow (the adaptation's gain), its exp of the frailty
// parameters in the pieces that promtimectd_ shares (model.h,
// posterior.cpp, whose bits its tests fix), and R's normal and gamma
// draws, which call the C library in turn; these are left as they are,
// since the vector functions could replace only some of them. So the draws
// are bit for bit the same for one C library, not across C libraries; and
// with glibc on x86-64 only between machines that alike have FMA and AVX2
// or lack them, since glibc then picks forms of exp, log, pow, log1p and
// expm1 of its own that round differently now and then (masked with
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA, this driver's draws differ from the
// first kept one on, and R's rnorm() in 2 of 2^20 draws). std::sqrt is
// correctly rounded everywhere.
#include "fp_contract.h"

#include "adaptive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "block_evaluator.h"
#include "chain_point.h"
#include "coordinates.h"
#include "gradient.h"
#include "interrupt.h"
#include "services.h"
#include "threads.h"

namespace curesampler {

namespace {

constexpr double target_vector = 0.234;  // blocks of two or more
constexpr double target_scalar = 0.44;   // blocks of one parameter
constexpr double target_mala = 0.574;    // the Langevin move
constexpr double log_scale_low = -20.0;
constexpr double log_scale_high = 10.0;

// The first five adaptive blocks are the Metropolis blocks, in order.
static_assert(static_cast<int>(adaptive_block::phi_bd) ==
                      static_cast<int>(mh_block::phi_bd) &&
                  static_cast<int>(adaptive_block::frailty2) ==
                      static_cast<int>(mh_block::frailty2),
              "adaptive_block and mh_block disagree");

class adaptive_chain {
 public:
  // Sizes every working array (std::bad_alloc when one cannot be had).
  adaptive_chain(const cure_data& d, const adaptive_settings& s,
                 adaptive_state& st, adaptive_output& out,
                 chain_services& svc);
  // The Langevin move scores its points with the gradient's evaluator
  // alone: the block evaluator and its buffers of the records are left out.
  bool allocate() noexcept {
    return prop_.allocate(d_) &&
           (mala_ ? cur_.allocate(d_) && gw_.allocate(d_, s_.threads)
                  : ev_.allocate());
  }
  void run();

 private:
  void load();
  void save();
  void gather(double* x) const;
  bool step_block(adaptive_block b);
  bool step_scaled(adaptive_block b, const double* t, double sc);
  // The joint move of factor l and log scale i.
  bool step_joint(const double* l, int i);
  bool step_ridge(int r);
  // The Langevin move of every sampled parameter, log scale i.
  bool step_mala(int i);
  // The parts and the gradient but the penalty's at p, into parts, rest.
  void mala_rest(const chain_point& p, logpost_parts& parts, double* rest);
  // The log-posterior at p and pen_, and its gradient over the sampled
  // vector into gx.
  double mala_value(const chain_point& p, const logpost_parts& parts,
                    const double* rest, double* gx);
  const chain_point& current() const { return mala_ ? cur_ : ev_.current(); }
  // pen_bd and delta_bd drawn given phi.
  void draw_penalty(const double* phi);
  // One sweep's moves; moved and tried by move.
  void sweep_blocks(unsigned char* moved, unsigned char* tried);
  void sweep_mala(unsigned char* moved, unsigned char* tried);
  bool try_all();
  bool accept(double lprop);
  // Accepts or refuses the proposal the evaluator scored last, at
  // log-posterior lprop.
  bool settle(double lprop);
  // The parameters of the coordinates yprop_ into prop_.
  void proposal_parameters();
  void adapt(int m, const unsigned char* moved, const unsigned char* tried);
  // The proposals' factors from cov_, and from cov_own_ with joint_own.
  void factor() {
    proposals_.factor(cov_.data(), s_.joint_own ? cov_own_.data() : nullptr);
  }
  void keep_row(std::size_t row);

  const cure_data& d_;
  const adaptive_settings& s_;
  adaptive_state& st_;
  adaptive_output& out_;
  chain_services& svc_;

  const parameter_layout params_;
  const sampled_layout layout_;
  const int nspl_, nbeta_, nlambda_, dim_;
  const std::size_t dd_;
  // Current state: the parameters are current()'s, the evaluator's or,
  // with the Langevin move, the chain's own cur_.
  // With the cure-probability coordinates (scaled_) the chain moves y_ and
  // the parameters are made from it; otherwise the sampled vector is the
  // parameters themselves, gathered when needed. The map has Jacobian 1, so
  // either way the log target is the log-posterior.
  double pen_ = 0.0, delta_ = 0.0, lcur_ = 0.0;
  const bool scaled_;
  const coordinate_map map_;
  std::vector<double> y_, yprop_;
  // Adaptation: the base covariances of the proposals (copied in and out),
  // the epoch's running covariance, and the proposals' factors.
  const epoch_schedule schedule_;
  std::vector<double> cov_, cov_own_;
  welford_covariance running_;
  proposal_factory proposals_;
  // Scratch of the moves; prop_ the parameters proposed.
  std::vector<double> z_, t_, x_, xprop_;
  chain_point prop_;
  thread_team team_;
  block_evaluator<log_space_terms> ev_;
  const int nmoves_;  // the blocks, then the ridge moves
  std::vector<double> log_scale_;
  // The Langevin move: the current point (the evaluator's is not kept up
  // to date), the parts of its log-posterior and its gradient without the
  // penalty, and its gradient over the sampled vector at pen_.
  const bool mala_;
  chain_point cur_;
  gradient_work gw_;
  chunk_runner runner_;
  logpost_parts parts_{}, parts_prop_{};
  std::vector<double> rest_, rest_prop_, full_, gcur_, gprop_, v_, m_, w_;
};

adaptive_chain::adaptive_chain(const cure_data& d, const adaptive_settings& s,
                               adaptive_state& st, adaptive_output& out,
                               chain_services& svc)
    : d_(d), s_(s), st_(st), out_(out), svc_(svc),
      params_(d, s.n_splines_estimate), layout_(params_),
      nspl_(d.nsplines_bd),
      nbeta_(d.nbeta), nlambda_(d.nlambda), dim_(layout_.dim),
      dd_(static_cast<std::size_t>(dim_) * dim_),
      scaled_(d.frailty && s.cure_intercept > 0),
      map_{layout_[adaptive_block::phi_bd], layout_[adaptive_block::beta],
           layout_[adaptive_block::frailty1].offset,
           layout_[adaptive_block::frailty2].offset, s.reference,
           s.cure_intercept - 1},
      y_(scaled_ ? dim_ : 0), yprop_(scaled_ ? dim_ : 0),
      schedule_(s.window), cov_(dd_), cov_own_(dd_), running_(dim_),
      // Every block's conditional factor but the joint moves', which are
      // the last blocks and the factory's own.
      proposals_(dim_, layout_.blocks, sampled_nparts), z_(dim_),
      t_(dim_), x_(dim_), xprop_(dim_), team_(s.threads), ev_(d),
      nmoves_(adaptive_nblocks + s.nridge), log_scale_(nmoves_),
      mala_(s.mala && !scaled_), runner_(chunk_runner::over(team_)),
      rest_(mala_ ? gradient_size(d) : 0), rest_prop_(rest_.size()),
      full_(rest_.size()), gcur_(mala_ ? dim_ : 0), gprop_(gcur_.size()),
      v_(gcur_.size()), m_(gcur_.size()), w_(gcur_.size()) {
  ev_.use_chunks(adaptive_chunk, chunk_runner::over(team_));
}

// The state, and the chain's start at its parameters.
void adaptive_chain::load() {
  chain_point& p = prop_;
  p.set(mh_block::phi_bd, st_.phi_bd);
  p.set(mh_block::beta, st_.beta);
  p.set(mh_block::lambda, st_.lambda);
  p.set(mh_block::frailty1, st_.frailty1);
  p.set(mh_block::frailty2, st_.frailty2);
  pen_ = *st_.pen_bd;
  delta_ = *st_.delta_bd;
  if (scaled_) {
    // Before the first sweep from the parameters; after it the parameters
    // are made from the coordinates, which alone carry the chain's bits.
    if (*st_.sweep == 0) {
      layout_.gather(p.phi(), p.beta(), p.lambda(), p.frailty1(),
                     p.frailty2(), y_.data());
      to_coordinates(map_, y_.data());
    } else {
      std::copy(st_.coords, st_.coords + dim_, y_.begin());
    }
    to_parameters(map_, y_.data(), p[mh_block::phi_bd], p[mh_block::beta],
                  p[mh_block::frailty1]);
  }
  if (mala_) {
    cur_.assign(p);
    mala_rest(cur_, parts_, rest_.data());
    lcur_ = mala_value(cur_, parts_, rest_.data(), gcur_.data());
  } else {
    lcur_ = ev_.start(p, pen_);
  }
  running_.load(st_.mean, st_.m2, *st_.count);
  std::copy(st_.cov, st_.cov + dd_, cov_.begin());
  std::copy(st_.cov_own, st_.cov_own + dd_, cov_own_.begin());
  std::copy(st_.log_scale, st_.log_scale + nmoves_, log_scale_.begin());
  own_stream_set(st_.stream);
}

void adaptive_chain::save() {
  const chain_point& cur = current();
  std::copy(cur.phi(), cur.phi() + nspl_, st_.phi_bd);
  std::copy(cur.beta(), cur.beta() + nbeta_, st_.beta);
  std::copy(cur.lambda(), cur.lambda() + nlambda_, st_.lambda);
  gather(st_.coords);
  *st_.frailty1 = cur.frailty1();
  *st_.frailty2 = cur.frailty2();
  *st_.pen_bd = pen_;
  *st_.delta_bd = delta_;
  running_.save(st_.mean, st_.m2, st_.count);
  std::copy(cov_.begin(), cov_.end(), st_.cov);
  std::copy(cov_own_.begin(), cov_own_.end(), st_.cov_own);
  std::copy(log_scale_.begin(), log_scale_.end(), st_.log_scale);
  own_stream_get(st_.stream);
}

void adaptive_chain::gather(double* x) const {
  if (scaled_) {
    std::copy(y_.begin(), y_.end(), x);
    return;
  }
  const chain_point& cur = current();
  layout_.gather(cur.phi(), cur.beta(), cur.lambda(), cur.frailty1(),
                 cur.frailty2(), x);
}

void adaptive_chain::proposal_parameters() {
  chain_point& p = prop_;
  p.assign(ev_.current());
  layout_.scatter(yprop_.data(), p[mh_block::phi_bd], p[mh_block::beta],
                  p[mh_block::lambda], p[mh_block::frailty1],
                  p[mh_block::frailty2]);
  to_parameters(map_, yprop_.data(), p[mh_block::phi_bd], p[mh_block::beta],
                p[mh_block::frailty1]);
}

// Metropolis decision with one draw of the library's own uniform stream; a
// proposal whose log-posterior is not a number is refused.
bool adaptive_chain::accept(double lprop) {
  const double u = unif_rand_own();
  const double lalpha = lprop - lcur_;
  if (std::isnan(lalpha)) return false;
  if (lalpha >= 0) return true;
  return u < std::exp(lalpha);
}

bool adaptive_chain::step_block(adaptive_block b) {
  const int i = static_cast<int>(b);
  const int k = layout_[b].size;
  if (k == 0 || b == adaptive_block::joint || b == adaptive_block::joint_own)
    return false;
  svc_.normals(k, z_.data());
  mat_vec(proposals_.block(i), k, z_.data(), t_.data());
  const double sc = std::exp(log_scale_[i]);
  if (scaled_) return step_scaled(b, t_.data(), sc);
  // A block's values beyond the k sampled ones stay.
  const mh_block mb = static_cast<mh_block>(i);
  const double* cur = ev_.current()[mb];
  double* prop = prop_[mb];
  std::copy(cur, cur + prop_.size(mb), prop);
  for (int j = 0; j < k; ++j) prop[j] = cur[j] + sc * t_[j];
  return settle(ev_.propose(mb, prop));
}

// A block's move in the coordinates: the spline's and lambda's move their
// own parameters, the cure block's the cure coefficients and frailty1, and
// omega and frailty2 those and the baseline.
bool adaptive_chain::step_scaled(adaptive_block b, const double* t,
                                 double sc) {
  const block_span& span = layout_[b];
  std::copy(y_.begin(), y_.end(), yprop_.begin());
  for (int j = 0; j < span.size; ++j) yprop_[span.offset + j] += sc * t[j];
  proposal_parameters();
  if (b == adaptive_block::phi_bd || b == adaptive_block::lambda) {
    const mh_block mb = static_cast<mh_block>(b);
    return settle(ev_.propose(mb, prop_[mb]));
  }
  return settle(ev_.propose_joint(prop_));
}

bool adaptive_chain::step_joint(const double* l, int i) {
  svc_.normals(dim_, z_.data());
  mat_vec(l, dim_, z_.data(), t_.data());
  const double sc = std::exp(log_scale_[i]);
  gather(x_.data());
  for (int j = 0; j < dim_; ++j) xprop_[j] = x_[j] + sc * t_[j];
  return try_all();
}

// A move along ridge direction r by a normal step of its own scale.
bool adaptive_chain::step_ridge(int r) {
  double z = 0.0;
  svc_.normals(1, &z);
  const double step = std::exp(log_scale_[adaptive_nblocks + r]) * z;
  const double* v = s_.ridges + static_cast<std::size_t>(r) * dim_;
  gather(x_.data());
  for (int j = 0; j < dim_; ++j) xprop_[j] = x_[j] + step * v[j];
  return try_all();
}

void adaptive_chain::mala_rest(const chain_point& p, logpost_parts& parts,
                               double* rest) {
  const cure_state st{p.phi(),     pen_,     p.frailty1(),
                      p.frailty2(), p.beta(), p.lambda()};
  parts = logpost_gradient_rest(d_, st, gw_, runner_, rest);
}

double adaptive_chain::mala_value(const chain_point& p,
                                  const logpost_parts& parts,
                                  const double* rest, double* gx) {
  const double lp =
      logpost_with_penalty(d_, parts, p.phi(), pen_, rest, full_.data());
  // The gradient's order is phi_bd (all of it), beta, lambda, frailty1,
  // frailty2, whose sampled entries go where the parameters' would.
  const double* g = full_.data();
  const int f = nspl_ + nbeta_ + nlambda_;
  layout_.gather(g, g + nspl_, g + nspl_ + nbeta_, g[f], g[f + 1], gx);
  return lp;
}

// x' = x + (h / 2) S g(x) + sqrt(h) L z, S = L L' the joint move's
// covariance, h its squared scale; accepted with the ratio of the two
// proposal densities, in which L^-1 (x' - x - (h / 2) S g(x)) = sqrt(h) z
// and L^-1 (x - x' - (h / 2) S g(x')) = L^-1 (x - x') - (h / 2) L' g(x').
bool adaptive_chain::step_mala(int i) {
  const double* l = proposals_.joint();
  const int n = dim_;
  const double sc = std::exp(log_scale_[i]);
  const double h = sc * sc;
  gather(x_.data());
  lt_vec(l, n, gcur_.data(), v_.data());
  mat_vec(l, n, v_.data(), m_.data());
  svc_.normals(n, z_.data());
  mat_vec(l, n, z_.data(), t_.data());
  for (int j = 0; j < n; ++j)
    xprop_[j] = (x_[j] + (0.5 * h) * m_[j]) + sc * t_[j];
  chain_point& p = prop_;
  p.assign(cur_);
  layout_.scatter(xprop_.data(), p[mh_block::phi_bd], p[mh_block::beta],
                  p[mh_block::lambda], p[mh_block::frailty1],
                  p[mh_block::frailty2]);
  mala_rest(p, parts_prop_, rest_prop_.data());
  const double lprop = mala_value(p, parts_prop_, rest_prop_.data(),
                                  gprop_.data());
  for (int j = 0; j < n; ++j) w_[j] = x_[j] - xprop_[j];
  lower_solve(l, n, w_.data());
  lt_vec(l, n, gprop_.data(), v_.data());
  double uu = 0.0, zz = 0.0;
  for (int j = 0; j < n; ++j) {
    const double u = w_[j] - (0.5 * h) * v_[j];
    uu += u * u;
    zz += z_[j] * z_[j];
  }
  if (!accept(lprop + (0.5 * zz - uu / (2.0 * h)))) return false;
  cur_.assign(p);
  parts_ = parts_prop_;
  rest_.swap(rest_prop_);
  gcur_.swap(gprop_);
  lcur_ = lprop;
  return true;
}

// Scores the proposal of every sampled parameter in xprop_ and accepts or
// refuses it.
bool adaptive_chain::try_all() {
  if (scaled_) {
    std::copy(xprop_.begin(), xprop_.end(), yprop_.begin());
    proposal_parameters();
  } else {
    chain_point& p = prop_;
    p.assign(ev_.current());
    layout_.scatter(xprop_.data(), p[mh_block::phi_bd], p[mh_block::beta],
                    p[mh_block::lambda], p[mh_block::frailty1],
                    p[mh_block::frailty2]);
  }
  return settle(ev_.propose_joint(prop_));
}

// In the coordinates every move is one of yprop_, which becomes y_.
bool adaptive_chain::settle(double lprop) {
  if (!accept(lprop)) return false;
  ev_.accept();
  if (scaled_) y_.swap(yprop_);
  lcur_ = lprop;
  return true;
}

// Each log scale moves toward its acceptance target by a Robbins-Monro step;
// the draw goes into the epoch's covariance, and at the end of an epoch the
// proposals are rebuilt from its estimate.
void adaptive_chain::adapt(int m, const unsigned char* moved,
                           const unsigned char* tried) {
  const double gain = std::pow(static_cast<double>(m), -0.6);
  for (int b = 0; b < nmoves_; ++b) {
    if (!tried[b]) continue;
    const double target =
        mala_ ? target_mala
        : b >= adaptive_nblocks ||
                layout_[static_cast<adaptive_block>(b)].size == 1
            ? target_scalar
            : target_vector;
    // The realised acceptance drives the step: unbiased for the rate.
    double v = log_scale_[b] + gain * ((moved[b] ? 1.0 : 0.0) - target);
    log_scale_[b] = std::min(std::max(v, log_scale_low), log_scale_high);
  }
  if (!schedule_.counts(m)) return;
  gather(x_.data());
  running_.add(x_.data());
  if (schedule_.ends(m)) {
    running_.estimate(cov_.data());
    running_.estimate(cov_own_.data());
    factor();
    running_.restart();
  }
}

// A part without columns (the frailty's, in a model without one) is not
// written.
void adaptive_chain::keep_row(std::size_t row) {
  const std::size_t r = out_.rows;
  auto put = [&](chain_part p, const double* v) {
    const part_span& c = params_[p];
    for (int k = 0; k < c.size; ++k)
      out_.draws[row + static_cast<std::size_t>(c.offset + k) * r] = v[k];
  };
  const chain_point& cur = current();
  const double f1 = cur.frailty1(), f2 = cur.frailty2();
  put(chain_part::phi_bd, cur.phi());
  put(chain_part::pen_bd, &pen_);
  put(chain_part::delta_bd, &delta_);
  put(chain_part::beta, cur.beta());
  put(chain_part::lambda, cur.lambda());
  put(chain_part::frailty1, &f1);
  put(chain_part::frailty2, &f2);
  out_.lp[row] = lcur_;
}

// pen_bd, then delta_bd, from their gamma full conditionals given phi.
void adaptive_chain::draw_penalty(const double* phi) {
  const int rank = d_.rank_penalty;
  const double nu = s_.nu_bd;
  const double q = quad_form(d_.penalty_bd, rank, phi);
  pen_ = svc_.gamma((static_cast<double>(rank) + nu) * 0.5,
                    ((nu + delta_) + q) * 0.5);
  delta_ = svc_.gamma(0.5 * nu + s_.adelta_bd, nu * pen_ * 0.5 + s_.bdelta_bd);
}

// The blocks in order, pen_bd and delta_bd after the baseline's, then the
// joint move, the ridge moves and the second joint move.
void adaptive_chain::sweep_blocks(unsigned char* moved, unsigned char* tried) {
  tried[0] = layout_[adaptive_block::phi_bd].size > 0;
  moved[0] = step_block(adaptive_block::phi_bd);
  // The log-posterior is linear in pen_bd, so the refresh costs nothing.
  draw_penalty(ev_.current().phi());
  lcur_ = ev_.refresh(pen_);
  for (adaptive_block b : {adaptive_block::beta, adaptive_block::lambda,
                           adaptive_block::frailty1,
                           adaptive_block::frailty2}) {
    const int i = static_cast<int>(b);
    tried[i] = layout_[b].size > 0;
    moved[i] = step_block(b);
  }
  const int j = static_cast<int>(adaptive_block::joint);
  tried[j] = s_.joint && dim_ > 0;
  if (tried[j]) moved[j] = step_joint(proposals_.joint(), j);
  for (int r = 0; r < s_.nridge; ++r) {
    tried[adaptive_nblocks + r] = true;
    moved[adaptive_nblocks + r] = step_ridge(r);
  }
  const int o = static_cast<int>(adaptive_block::joint_own);
  tried[o] = s_.joint_own && dim_ > 0;
  if (tried[o]) moved[o] = step_joint(proposals_.joint_own(), o);
}

// The Langevin move, counted as the joint one, then pen_bd and delta_bd;
// the log-posterior and its gradient at the new pen_bd from the parts the
// move left, since the penalty alone depends on it.
void adaptive_chain::sweep_mala(unsigned char* moved, unsigned char* tried) {
  const int j = static_cast<int>(adaptive_block::joint);
  tried[j] = dim_ > 0;
  if (tried[j]) moved[j] = step_mala(j);
  draw_penalty(cur_.phi());
  lcur_ = mala_value(cur_, parts_, rest_.data(), gcur_.data());
}

void adaptive_chain::run() {
  // No sweep, no change: loading makes the parameters anew from their
  // coordinates, which saving them back would turn into the state of a
  // chain that had moved.
  if (s_.sweeps == 0) return;
  load();
  factor();
  // About seven evaluations a sweep.
  const std::size_t every = interrupt_every(d_, 7);
  int sweep = *st_.sweep;
  int post = *st_.post_sweeps;
  std::vector<int> accepted(st_.accepted, st_.accepted + nmoves_);
  std::vector<unsigned char> moved(nmoves_), tried(nmoves_);
  std::size_t row = 0;
  for (int n = 0; n < s_.sweeps; ++n) {
    const int m = sweep + 1;
    std::fill(moved.begin(), moved.end(), 0);
    std::fill(tried.begin(), tried.end(), 0);
    // One load and save of the host generator's state per sweep.
    svc_.begin_draws();

    if (mala_) {
      sweep_mala(moved.data(), tried.data());
    } else {
      sweep_blocks(moved.data(), tried.data());
    }

    if (schedule_.adapts(m)) {
      adapt(m, moved.data(), tried.data());
    } else {
      ++post;
      for (int b = 0; b < nmoves_; ++b) accepted[b] += moved[b];
    }
    if (m > s_.keep_after && (m - s_.keep_after - 1) % s_.thin == 0 &&
        row < out_.rows)
      keep_row(row++);
    sweep = m;
    svc_.end_draws();
    if (static_cast<std::size_t>(n + 1) % every == 0) svc_.check_interrupt();
  }
  save();
  *st_.sweep = sweep;
  *st_.post_sweeps = post;
  std::copy(accepted.begin(), accepted.end(), st_.accepted);
}

bool check_settings(const cure_data& d, const adaptive_settings& s,
                    const adaptive_state& st, char* msg, std::size_t len) {
  if (s.sweeps < 0 || s.window < 0 || s.keep_after < 0) {
    std::snprintf(msg, len, "sweeps, window and keep_after must not be negative");
    return false;
  }
  // Without sampled parameters (no frailty, no coefficients) a direction
  // has no entries, and its array may be null.
  if (s.nridge < 0 || (s.nridge > 0 && s.ridges == nullptr &&
                       adaptive_dimension(d, s.n_splines_estimate) > 0)) {
    std::snprintf(msg, len, "nridge = %d is not a number of directions",
                  s.nridge);
    return false;
  }
  if (s.threads < 1 || s.threads > adaptive_max_threads) {
    std::snprintf(msg, len, "threads = %d is outside 1..%d", s.threads,
                  adaptive_max_threads);
    return false;
  }
  if (s.thin < 1) {
    std::snprintf(msg, len, "thin = %d must be at least 1", s.thin);
    return false;
  }
  if (s.n_splines_estimate < 0 || s.n_splines_estimate > d.nsplines_bd) {
    std::snprintf(msg, len, "n_splines_estimate = %d is outside 0..nsplines_bd = %d",
                  s.n_splines_estimate, d.nsplines_bd);
    return false;
  }
  if (s.cure_intercept < 0 || s.cure_intercept > d.nbeta) {
    std::snprintf(msg, len, "cure_intercept = %d is outside 0..nbeta = %d",
                  s.cure_intercept, d.nbeta);
    return false;
  }
  if (s.cure_intercept > 0) {
    bool finite = true;
    for (int j = 0; j < d.nbeta; ++j)
      finite = finite && std::isfinite(s.reference[j]);
    if (!finite || s.reference[s.cure_intercept - 1] != 1.0) {
      std::snprintf(msg, len, "the reference cure pattern must be finite, "
                    "with 1 at the intercept");
      return false;
    }
  }
  if (*st.sweep < 0 || *st.count < 0 || *st.post_sweeps < 0) {
    std::snprintf(msg, len, "the chain state's counts must not be negative");
    return false;
  }
  if (static_cast<long long>(*st.sweep) + s.sweeps > 2147483647LL) {
    std::snprintf(msg, len, "the chain would run past 2^31 - 1 sweeps");
    return false;
  }
  if ((st.stream[0] | st.stream[1] | st.stream[2] | st.stream[3]) == 0) {
    std::snprintf(msg, len, "the chain state's stream is all zero, which the "
                  "generator never reaches");
    return false;
  }
  return check_layout(d, msg, len);
}

}  // namespace

// The blocks but the joint ones are the sampled vector's parts, in order.
static_assert(adaptive_nblocks - 2 == sampled_nparts &&
                  static_cast<int>(adaptive_block::phi_bd) ==
                      static_cast<int>(sampled_part::phi_bd) &&
                  static_cast<int>(adaptive_block::beta) ==
                      static_cast<int>(sampled_part::beta) &&
                  static_cast<int>(adaptive_block::lambda) ==
                      static_cast<int>(sampled_part::lambda) &&
                  static_cast<int>(adaptive_block::frailty1) ==
                      static_cast<int>(sampled_part::frailty1) &&
                  static_cast<int>(adaptive_block::frailty2) ==
                      static_cast<int>(sampled_part::frailty2),
              "the blocks are the sampled parts");

sampled_layout::sampled_layout(const parameter_layout& p) : dim(p.dim()) {
  for (int b = 0; b < sampled_nparts; ++b)
    blocks[b] = {p.sampled_parts()[b].offset, p.sampled_parts()[b].size};
  blocks[static_cast<int>(adaptive_block::joint)] = {0, dim};
  blocks[static_cast<int>(adaptive_block::joint_own)] = {0, dim};
}

void sampled_layout::gather(const double* phi, const double* beta,
                            const double* lambda, double f1, double f2,
                            double* x) const {
  const block_span& p = (*this)[adaptive_block::phi_bd];
  const block_span& b = (*this)[adaptive_block::beta];
  const block_span& l = (*this)[adaptive_block::lambda];
  const block_span& f = (*this)[adaptive_block::frailty1];
  const block_span& g = (*this)[adaptive_block::frailty2];
  std::copy(phi, phi + p.size, x + p.offset);
  std::copy(beta, beta + b.size, x + b.offset);
  std::copy(lambda, lambda + l.size, x + l.offset);
  if (f.size > 0) x[f.offset] = f1;
  if (g.size > 0) x[g.offset] = f2;
}

void sampled_layout::scatter(const double* x, double* phi, double* beta,
                             double* lambda, double* f1, double* f2) const {
  const block_span& p = (*this)[adaptive_block::phi_bd];
  const block_span& b = (*this)[adaptive_block::beta];
  const block_span& l = (*this)[adaptive_block::lambda];
  const block_span& f = (*this)[adaptive_block::frailty1];
  const block_span& g = (*this)[adaptive_block::frailty2];
  std::copy(x + p.offset, x + p.offset + p.size, phi);
  std::copy(x + b.offset, x + b.offset + b.size, beta);
  std::copy(x + l.offset, x + l.offset + l.size, lambda);
  if (f.size > 0) *f1 = x[f.offset];
  if (g.size > 0) *f2 = x[g.offset];
}

int adaptive_dimension(const cure_data& d, int n_splines_estimate) {
  return parameter_layout(d, n_splines_estimate).dim();
}

adaptive_lengths adaptive_lengths_of(const cure_data& d,
                                     int n_splines_estimate,
                                     int ridge_directions) {
  auto count = [](int v) { return v > 0 ? static_cast<double>(v) : 0.0; };
  // The names the lists' lengths are written in.
  const double nsplines_bd = count(d.nsplines_bd), nbeta = count(d.nbeta),
               nlambda = count(d.nlambda), nridge = count(ridge_directions);
  // The sampled spline coefficients counted apart, in doubles: a count out
  // of range, which the run refuses, may be near INT_MAX.
  const double dim = adaptive_dimension(d, 0) + count(n_splines_estimate);
  const double nmoves = adaptive_nblocks + nridge;
  adaptive_lengths n{};
#define CURESAMPLER_ONE_(type, name) n.settings.name = 1;
#define CURESAMPLER_SETTING_(type, name, length) n.settings.name = (length);
#define CURESAMPLER_STATE_(type, name, length) n.state.name = (length);
  CURESAMPLER_ADAPTIVE_SETTINGS(CURESAMPLER_ONE_, CURESAMPLER_SETTING_)
  CURESAMPLER_ADAPTIVE_STATE(CURESAMPLER_STATE_, CURESAMPLER_STATE_)
#undef CURESAMPLER_ONE_
#undef CURESAMPLER_SETTING_
#undef CURESAMPLER_STATE_
  return n;
}

std::size_t adaptive_kept(const adaptive_settings& s, int sweep) {
  // Sweeps m in sweep + 1 .. sweep + sweeps with m > keep_after and
  // m - keep_after - 1 a multiple of thin: with j = m - keep_after - 1,
  // the j >= 0 below hi - keep_after that are multiples of thin, less those
  // below lo - keep_after.
  const long long lo = std::max<long long>(sweep, s.keep_after);
  const long long hi = static_cast<long long>(sweep) + s.sweeps;
  if (hi <= lo || s.thin < 1) return 0;
  const long long k = s.keep_after;
  auto below = [&](long long n) { return n <= 0 ? 0 : (n - 1) / s.thin + 1; };
  return static_cast<std::size_t>(below(hi - k) - below(lo - k));
}

bool run_adaptive(const cure_data& d, const adaptive_settings& s,
                  adaptive_state& st, adaptive_output& out,
                  chain_services& svc, char* msg, std::size_t len) {
  if (!check_settings(d, s, st, msg, len)) return false;
  adaptive_chain chain(d, s, st, out, svc);
  if (!chain.allocate()) {
    std::snprintf(msg, len, "could not allocate working storage");
    return false;
  }
  chain.run();
  return true;
}

}  // namespace curesampler
