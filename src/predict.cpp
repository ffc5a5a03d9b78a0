// Population survival along covariate paths, draw by draw, for predict():
// each path's latent cumulative hazard at the times asked for, read off the
// cumulative baseline hazard on a grid, without the grid-sized matrices per
// path that a formulation in R would need.
#include "fp_contract.h"

#include <algorithm>
#include <cmath>

#include "curesampler.h"

namespace curesampler {

namespace {

// A point's cell of the grid and its place in it, as findInterval() with
// rightmost.closed = TRUE finds it, clamped to the cells.
struct grid_point {
  std::size_t cell;
  double frac;
};

grid_point locate(const predict_grid& g, double u) {
  const double* end = g.edges + g.cells + 1;
  u = std::min(u, g.edges[g.cells]);  // beyond the grid F is 1 (the threshold)
  std::size_t i = static_cast<std::size_t>(std::upper_bound(g.edges, end, u) -
                                           g.edges);
  if (u == g.edges[g.cells]) i = g.cells;  // the right end is closed
  if (i < 1) i = 1;
  if (i > g.cells) i = g.cells;
  return {i - 1, (u - g.edges[i - 1]) / g.width};
}

// The cumulative baseline of draw column `cum` at a located point, linear
// between the grid's edges.
inline double at(const double* cum, const grid_point& p) {
  return cum[p.cell] * (1 - p.frac) + cum[p.cell + 1] * p.frac;
}

// log1p and expm1 where their arguments are small, log and exp (cheaper)
// where those lose nothing: past these points 1 + x and exp(x) - 1 are
// within a few units in the last place.
inline double log1p_fast(double x) {
  return x > 0.5 ? std::log(1 + x) : std::log1p(x);
}
inline double expm1_fast(double x) {
  return x > 0.25 || x < -0.5 ? std::exp(x) - 1 : std::expm1(x);
}

// The frailty's Laplace transform of one draw at each of s[0..n), in
// place: one pass per function, so that the calls of a pass do not wait on
// each other.
void laplace(double* s, std::size_t n, const predict_draws& d, std::size_t k) {
  if (!d.frailty) {
    for (std::size_t i = 0; i < n; ++i) s[i] = std::exp(-s[i]);
    return;
  }
  const double a = d.a[k], b = d.b[k], c = d.k[k];
  for (std::size_t i = 0; i < n; ++i) s[i] = log1p_fast(s[i] * a);
  for (std::size_t i = 0; i < n; ++i) s[i] = expm1_fast(s[i] * b);
  for (std::size_t i = 0; i < n; ++i) s[i] = std::exp(-(s[i] * c));
}

}  // namespace

bool predict_survival(const predict_grid& g, const predict_paths& p,
                      const predict_draws& d, const double* times,
                      std::size_t ntimes, predict_output& out) noexcept {
  const std::size_t n = p.nrow, ns = p.nsubjects, nrec = p.nrecords;
  const std::size_t nd = d.ndraws, nt = ntimes;
  std::vector<grid_point> at_start, at_stop, at_time;
  std::vector<double> ew, theta;
  std::vector<std::size_t> first_row;
  try {
    at_start.resize(n);
    at_stop.resize(n);
    at_time.resize(n * nt);
    ew.resize(n);
    theta.resize(nrec);
    first_row.resize(ns + 1);
  } catch (...) {
    return false;
  }
  // Where each row's interval and each time cut at it fall on the grid:
  // the same for every draw.
  for (std::size_t j = 0; j < n; ++j) {
    at_start[j] = locate(g, p.start[j]);
    at_stop[j] = locate(g, p.stop[j]);
    for (std::size_t t = 0; t < nt; ++t) {
      const double u = std::min(std::max(times[t], p.start[j]), p.hi[j]);
      at_time[j * nt + t] = locate(g, u);
    }
  }
  // Rows go subject by subject.
  for (std::size_t j = 0, s = 0; s <= ns; ++s) {
    while (j < n && static_cast<std::size_t>(p.subject[j]) < s) ++j;
    first_row[s] = j;
  }
  const std::size_t nout = ns * nt;
  std::vector<double> earlier, th;
  try {
    earlier.resize(ns);
    th.resize(ns);
  } catch (...) {
    return false;
  }
  for (std::size_t k = 0; k < nd; ++k) {
    const double* cum = g.cum + k * (g.cells + 1);
    // Each stage a loop of calls independent of each other.
    for (std::size_t j = 0; j < n; ++j) {
      double eta = 0.0;
      for (std::size_t l = 0; l < p.nw; ++l) eta += p.w[j + l * n] * d.lambda[k + l * nd];
      ew[j] = eta;
    }
    for (std::size_t j = 0; j < n; ++j) ew[j] = std::exp(ew[j]);
    for (std::size_t r = 0; r < nrec; ++r) {
      double eta = 0.0;
      for (std::size_t l = 0; l < p.nx; ++l) eta += p.x[r + l * nrec] * d.beta[k + l * nd];
      theta[r] = eta;
    }
    for (std::size_t r = 0; r < nrec; ++r) theta[r] = std::exp(theta[r]);
    double* surv = out.surv + k * nout;
    for (std::size_t s = 0; s < ns; ++s) {
      const std::size_t j0 = first_row[s], j1 = first_row[s + 1];
      // Earlier theta records: theta (1 - exp(-H)) at their end, record by
      // record in order.
      double e = 0.0, h = 0.0;
      std::size_t last_start = j1;
      for (std::size_t j = j0; j < j1; ++j) {
        if (p.in_last[j]) {
          last_start = j;
          break;
        }
        h += ew[j] * (at(cum, at_stop[j]) - at(cum, at_start[j]));
        const bool record_ends = j + 1 == j1 || p.record[j + 1] != p.record[j];
        if (record_ends) {
          const double f = p.stop[j] >= g.threshold ? 1.0 : -expm1_fast(-h);
          e += theta[p.record[j]] * f;
          h = 0.0;
        }
      }
      earlier[s] = e;
      th[s] = last_start < j1 ? theta[p.record[last_start]] : 0.0;
      // The last record's cumulative hazard at each time.
      for (std::size_t t = 0; t < nt; ++t) {
        double hl = 0.0;
        for (std::size_t j = last_start; j < j1; ++j)
          hl += ew[j] * (at(cum, at_time[j * nt + t]) - at(cum, at_start[j]));
        surv[s * nt + t] = hl;
      }
    }
    for (std::size_t o = 0; o < nout; ++o) surv[o] = -expm1_fast(-surv[o]);
    for (std::size_t t = 0; t < nt; ++t)
      if (times[t] >= g.threshold)
        for (std::size_t s = 0; s < ns; ++s) surv[s * nt + t] = 1.0;
    if (out.cdf) std::copy(surv, surv + nout, out.cdf + k * nout);
    for (std::size_t s = 0; s < ns; ++s)
      for (std::size_t t = 0; t < nt; ++t)
        surv[s * nt + t] = th[s] * surv[s * nt + t] + earlier[s];
    laplace(surv, nout, d, k);
    if (out.cure) {
      double* c = out.cure + k * ns;
      for (std::size_t s = 0; s < ns; ++s) c[s] = earlier[s] + th[s];
      laplace(c, ns, d, k);
    }
  }
  return true;
}

}  // namespace curesampler
