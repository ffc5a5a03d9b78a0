// The exact gradient of the log-posterior (gradient.h). Per subject, with
// tools = sum_t theta_t F_t and z = 1 + tools repf1 / repf2,
//   term = log L(tools) + event (log theta + log f - repf2 log z),
//   d term / d tools = -z^(-repf2) - event repf1 / z,
// F_t = 1 - exp(-H_t) with dF/dH = S, and each H_t a sum of cov_k times
// differences of the cumulative baseline, whose phi derivative is the
// running sum of binned(b) width sbm_bd(b, ).
#include "fp_contract.h"

#include "gradient.h"

#include <algorithm>
#include <cmath>

#include "model.h"
#include "threads.h"

namespace curesampler {

bool gradient_work::allocate(const cure_data& d, int members) noexcept {
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  const std::size_t nc = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  const std::size_t nchunk = (ns + gradient_chunk - 1) / gradient_chunk;
  if (!take(binned, nb) || !take(cum, nb) || !take(dcum, nb * np) ||
      !take(terms, ns) || !take(chunks, nchunk) ||
      !take(chunk_grad, nchunk * gradient_size(d)))
    return false;
  // Where each chunk starts among the records: a theta record starts at a
  // subject's first record and at each later one whose begin is 0.
  const continues_theta_record in_record{d.begin, nc};
  std::size_t k = 0, t = 0;
  for (std::size_t c = 0; c < nchunk; ++c) {
    span& sp = chunks[c];
    sp.s0 = c * gradient_chunk;
    sp.s1 = std::min(ns, sp.s0 + gradient_chunk);
    sp.t0 = t;
    sp.k0 = k;
    for (std::size_t i = sp.s0; i < sp.s1; ++i) {
      const std::size_t end =
          k + static_cast<std::size_t>(d.number_of_measurement_psubject[i]);
      while (k < end) {
        ++k;
        while (in_record(k) && k < end) ++k;
        ++t;
      }
    }
    sp.t1 = t;
    sp.k1 = k;
    max_cox = std::max(max_cox, sp.k1 - sp.k0);
    max_theta = std::max(max_theta, sp.t1 - sp.t0);
  }
  stride = max_cox + 3 * max_theta;
  return take(scratch, stride * static_cast<std::size_t>(members < 1 ? 1 : members));
}

namespace {

// One chunk's subjects: their terms into wk.terms and the sum of their
// gradients, in subject order, into g (zeroed here).
void chunk_gradient(const cure_data& d, const cure_state& s,
                    const frailty_par& fr, gradient_work& wk,
                    const gradient_work::span& c, double* g) {
  const std::size_t ncox = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nth = static_cast<std::size_t>(d.number_of_record_theta);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  const std::size_t nbeta = static_cast<std::size_t>(d.nbeta);
  const std::size_t nlam = static_cast<std::size_t>(d.nlambda);
  double* g_phi = g;
  double* g_beta = g_phi + np;
  double* g_lambda = g_beta + nbeta;
  double* g_frailty = g_lambda + nlam;
  std::fill(g, g + gradient_size(d), 0.0);

  // this thread's scratch, indexed from the chunk's first records
  double* cov = wk.scratch.data() +
                wk.stride * static_cast<std::size_t>(thread_team::member());
  double* theta = cov + wk.max_cox;
  double* cdf = theta + wk.max_theta;
  double* surv_t = cdf + wk.max_theta;
  exp_linear_block(d.w, ncox, c.k0, c.k1, d.nlambda, s.lambda, cov);
  exp_linear_block(d.x, nth, c.t0, c.t1, d.nbeta, s.beta, theta);
  const double* cum = wk.cum.data();
  const double* dcum = wk.dcum.data();

  const continues_theta_record in_record{d.begin, ncox};
  std::size_t k = c.k0;
  std::size_t t = c.t0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t subject_start = k;
    const std::size_t subject_end =
        k + static_cast<std::size_t>(d.number_of_measurement_psubject[i]);
    const std::size_t t_first = t;
    // The value, operation for operation as logpost_eval() takes it.
    double tools = 0.0;
    double surv = 0.0;
    double h = 0.0;
    bool cured = false;
    while (k < subject_end) {
      h = theta_record_hazard_from(cum, cov + (k - c.k0), d.upto, k,
                                   in_record, &k);
      cured = cured_record(d, k - 1);
      if (cured) h = HUGE_VAL;
      surv = std::exp(-h);
      const double f = latent_cdf(h, surv);
      tools = tools + f * theta[t - c.t0];
      cdf[t - c.t0] = f;
      // beyond the threshold F is 1 whatever H is
      surv_t[t - c.t0] = cured ? 0.0 : surv;
      ++t;
    }
    const std::size_t last = k - 1;
    const double eta = linear_row(d.sb_bd, ncox, last, d.nsplines_bd, s.phi_bd);
    const double log_dens =
        cured ? log_density_min
              : last_record_log_density(d, last, surv, h, eta, std::exp(eta),
                                        cov[last - c.k0], s.lambda);
    const double event = d.event[last];
    const double term =
        subject_term(tools, std::log(theta[t - 1 - c.t0]), log_dens, event,
                     fr);
    wk.terms[i] = term;

    // d term / d tools, and the frailty parameters' slopes.
    double dtools = -1.0;
    if (!fr.none) {
      const double r1 = fr.repf1, r2 = fr.repf2, a = 1.0 - r2;
      double z;
      const double ll = log_laplace(tools, fr, &z);
      const double sz = (tools * r1) / r2;  // z - 1, as log_laplace has it
      const double log_z = std::log1p(sz);
      const double z_r2 = std::exp(-r2 * log_z);  // z^(-repf2)
      dtools = -z_r2 - event * r1 / z;
      // d/d frailty1 (repf1 = exp(frailty1)), and d/d repf2 with repf1
      // held, which the chain rule through the logistic takes on below.
      g_frailty[0] += (-z_r2 * tools - ll) - event * r2 * sz / z;
      g_frailty[1] += (z * z_r2 * log_z * fr.factor + z_r2 * tools / r2 +
                       ll / (r2 * a)) +
                      event * (sz / z - log_z);
    }
    // The latent density's slopes: log hazard - H of the last theta
    // record, none where it stands at log_density_min.
    const double dens_w = (!cured && log_dens != log_density_min) ? event : 0.0;

    // Theta records: F's share of tools through beta, and H's slopes.
    k = subject_start;
    for (std::size_t u = t_first; u < t; ++u) {
      const double tf = dtools * theta[u - c.t0] * cdf[u - c.t0];
      for (std::size_t j = 0; j < nbeta; ++j)
        g_beta[j] += tf * d.x[u + j * nth];
      // d term / d H of this record
      double dh = dtools * theta[u - c.t0] * surv_t[u - c.t0];
      if (u + 1 == t) dh -= dens_w;
      std::size_t prev_bin = 0;  // 0: from the origin
      do {
        const std::size_t bin = static_cast<std::size_t>(d.upto[k]);
        const double inc =
            prev_bin == 0 ? cum[bin - 1] : cum[bin - 1] - cum[prev_bin - 1];
        const double wc = dh * cov[k - c.k0];
        if (wc != 0.0) {
          const double wl = wc * inc;
          for (std::size_t j = 0; j < nlam; ++j)
            g_lambda[j] += wl * d.w[k + j * ncox];
          const double* hi = dcum + (bin - 1) * np;
          if (prev_bin == 0) {
            for (std::size_t j = 0; j < np; ++j) g_phi[j] += wc * hi[j];
          } else {
            const double* lo = dcum + (prev_bin - 1) * np;
            for (std::size_t j = 0; j < np; ++j)
              g_phi[j] += wc * (hi[j] - lo[j]);
          }
        }
        prev_bin = bin;
        ++k;
      } while (in_record(k) && k < subject_end);
    }
    k = subject_end;
    // log theta of the last theta record, and the log hazard at `last`.
    if (event != 0.0) {
      for (std::size_t j = 0; j < nbeta; ++j)
        g_beta[j] += event * d.x[(t - 1) + j * nth];
    }
    if (dens_w != 0.0) {
      for (std::size_t j = 0; j < np; ++j)
        g_phi[j] += dens_w * d.sb_bd[last + j * ncox];
      for (std::size_t j = 0; j < nlam; ++j)
        g_lambda[j] += dens_w * d.w[last + j * ncox];
    }
  }
}

}  // namespace

logpost_parts logpost_gradient_rest(const cure_data& d, const cure_state& s,
                                    gradient_work& wk, const chunk_runner& run,
                                    double* grad) {
  const frailty_par fr = frailty_parameters(s.frailty1, s.frailty2, d.frailty);
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  const std::size_t ng = gradient_size(d);
  cumulative_baseline(d, s.phi_bd, wk.binned.data(), wk.cum.data());
  double* dcum = wk.dcum.data();
  for (std::size_t b = 0; b < nb; ++b) {
    const double bw = wk.binned[b] * d.width;
    for (std::size_t j = 0; j < np; ++j) {
      const double v = bw * d.sbm_bd[b + j * nb];
      dcum[b * np + j] = b == 0 ? v : dcum[(b - 1) * np + j] + v;
    }
  }

  auto one = [&](std::size_t c) {
    chunk_gradient(d, s, fr, wk, wk.chunks[c], wk.chunk_grad.data() + c * ng);
  };
  run(wk.chunks.size(), one);

  std::fill(grad, grad + ng, 0.0);
  for (std::size_t c = 0; c < wk.chunks.size(); ++c) {
    const double* gc = wk.chunk_grad.data() + c * ng;
    for (std::size_t j = 0; j < ng; ++j) grad[j] += gc[j];
  }
  logpost_parts parts;
  parts.loglik = 0.0;
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  for (std::size_t i = 0; i < ns; ++i) parts.loglik = parts.loglik + wk.terms[i];

  // The priors; the penalty's gradient touches only phi_bd's entries.
  const double vc = d.sd_cov * d.sd_cov;
  double* g_beta = grad + np;
  double* g_lambda = g_beta + d.nbeta;
  double* g_frailty = g_lambda + d.nlambda;
  for (int j = 0; j < d.nbeta; ++j) g_beta[j] -= s.beta[j] / vc;
  for (int j = 0; j < d.nlambda; ++j) g_lambda[j] -= s.lambda[j] / vc;
  if (fr.none) {
    g_frailty[0] = g_frailty[1] = 0.0;
  } else {
    // repf2 is the logistic of frailty2 inside its clamp, flat beyond it.
    const double e = std::exp(s.frailty2);
    const double r2 = e / (1.0 + e);
    const bool clamped = !(r2 == fr.repf2);
    g_frailty[1] = clamped ? 0.0 : g_frailty[1] * (r2 * (1.0 - r2));
    const double vf = d.sd_frailty * d.sd_frailty;
    g_frailty[0] -= s.frailty1 / vf;
    g_frailty[1] -= s.frailty2 / vf;
  }
  parts.t5 = regression_prior(s.beta, d.nbeta, 0.0, d.sd_cov);
  parts.t5 = regression_prior(s.lambda, d.nlambda, parts.t5, d.sd_cov);
  parts.t6 = frailty_prior(s.frailty1, d.sd_frailty);
  parts.t7 = frailty_prior(s.frailty2, d.sd_frailty);
  return parts;
}

double logpost_with_penalty(const cure_data& d, const logpost_parts& parts,
                            const double* phi, double pen, const double* rest,
                            double* grad) {
  if (grad != rest) std::copy(rest, rest + gradient_size(d), grad);
  // The penalty over the first rank_penalty coefficients.
  const std::size_t r = static_cast<std::size_t>(d.rank_penalty);
  for (std::size_t i = 0; i < r; ++i) {
    double u = 0.0;
    for (std::size_t j = 0; j < r; ++j)
      u += (d.penalty_bd[i + j * r] + d.penalty_bd[j + i * r]) * phi[j];
    grad[i] -= (pen * 0.5) * u;
  }
  const double t1 =
      penalty_term(quad_form(d.penalty_bd, d.rank_penalty, phi), pen);
  return log_posterior_sum(parts.loglik, t1, parts.t5, parts.t6, parts.t7);
}

double logpost_gradient(const cure_data& d, const cure_state& s,
                        gradient_work& wk, const chunk_runner& run,
                        double* grad) {
  const logpost_parts parts = logpost_gradient_rest(d, s, wk, run, grad);
  return logpost_with_penalty(d, parts, s.phi_bd, s.pen_bd, grad, grad);
}

}  // namespace curesampler
