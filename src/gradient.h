// The exact gradient of the log-posterior that logpost_eval() computes,
// over phi_bd, beta, lambda, frailty1 and frailty2 (pen_bd held fixed: it
// is drawn by a Gibbs step). The subjects are cut into chunks of a fixed
// size; each chunk's gradient is summed in subject order and the chunk sums
// in chunk order, so the bits do not depend on how many threads run the
// chunks. The value comes with it, to the bit of logpost_eval().
#ifndef CURESAMPLER_GRADIENT_H
#define CURESAMPLER_GRADIENT_H

#include <cstddef>
#include <vector>

#include "block_evaluator.h"
#include "curesampler.h"

namespace curesampler {

// Subjects per chunk: fixed, so that the sums do not follow the threads.
constexpr std::size_t gradient_chunk = 512;

// The gradient's entries, in this order: phi_bd (all nsplines_bd), beta,
// lambda, frailty1, frailty2 (0 without a frailty).
inline std::size_t gradient_size(const cure_data& d) {
  return static_cast<std::size_t>(d.nsplines_bd) + d.nbeta + d.nlambda + 2;
}

// Working storage of the gradient, sized once for a layout and reused.
struct gradient_work {
  // Subjects s0..s1-1 with theta records from t0 and Cox records from k0.
  struct span {
    std::size_t s0, s1, t0, t1, k0, k1;
  };
  std::vector<span> chunks;
  std::vector<double> binned, cum;  // nbins
  // Running sums of binned(b) width sbm_bd(b, ) over the bins: the phi
  // derivative of cum, row-major (nbins x nsplines_bd).
  std::vector<double> dcum;
  // A chunk's cov (per Cox record), theta, F and S (per theta record), from
  // its first record on: scratch of each member of the thread team (see
  // thread_team::member()), `stride` doubles each, so that what the rows
  // need is the size of a chunk rather than of the data.
  std::vector<double> scratch;
  std::size_t max_cox = 0, max_theta = 0, stride = 0;
  std::vector<double> terms;          // per subject
  std::vector<double> chunk_grad;     // per chunk, gradient_size() each
  // For a team of `members` threads.
  bool allocate(const cure_data& d, int members) noexcept;
};

// The log-posterior at s (the bits of logpost_eval()) and its gradient
// into grad (gradient_size() entries). The layout must have passed
// check_layout and wk must be allocated for it and for the team over which
// `run` runs the chunks.
double logpost_gradient(const cure_data& d, const cure_state& s,
                        gradient_work& wk, const chunk_runner& run,
                        double* grad);

// The same without the penalty, which alone depends on pen_bd: the terms
// of the log-posterior but t1, and the gradient but the penalty's. With
// them, logpost_with_penalty() gives logpost_gradient()'s value and
// gradient at any pen_bd, to the bit.
struct logpost_parts {
  double loglik, t5, t6, t7;
};
logpost_parts logpost_gradient_rest(const cure_data& d, const cure_state& s,
                                    gradient_work& wk, const chunk_runner& run,
                                    double* grad);
// The value at phi, pen from the parts, and grad from the gradient without
// the penalty, rest (grad may be rest).
double logpost_with_penalty(const cure_data& d, const logpost_parts& parts,
                            const double* phi, double pen, const double* rest,
                            double* grad);

}  // namespace curesampler

#endif
