// The adaptive chain driver: the five Metropolis blocks and the two gamma
// draws of promtimectd_, plus one joint move over all sampled parameters,
// with proposals adapted during a window of sweeps from the chain's own
// running covariance and fixed after it. Its state is complete, so that a
// run can be continued where it stopped.
#ifndef CURESAMPLER_ADAPTIVE_H
#define CURESAMPLER_ADAPTIVE_H

#include <cstddef>
#include <cstdint>

#include "adaptation.h"  // block_span; proposal_cholesky for the boundary
#include "curesampler.h"

namespace curesampler {

class chain_services;

// The blocks of the adaptive driver, in the order of its scales and counts.
enum class adaptive_block : int {
  phi_bd,
  beta,
  lambda,
  frailty1,
  frailty2,
  joint
};
constexpr int adaptive_nblocks = 6;

// The chain's state, in arrays that belong to the caller: read on entry,
// left holding the state after the last sweep. The sampled parameters are
// phi_bd(1..n_splines_estimate), beta, lambda, frailty1 and frailty2 (the
// last two only with a frailty), in that order: `dim` of them.
struct adaptive_state {
  double* phi_bd;       // nsplines_bd
  double* pen_bd;       // 1
  double* delta_bd;     // 1
  double* beta;         // nbeta
  double* lambda;       // nlambda
  double* frailty1;     // 1
  double* frailty2;     // 1
  int* sweep;           // sweeps done so far
  double* mean;         // dim: mean of the current adaptation epoch
  double* m2;           // dim x dim: its sums of squared deviations
  int* count;           // sweeps in the epoch so far
  double* cov;          // dim x dim: covariance the proposals are built from
  double* log_scale;    // 6 + nridge: log multiplier of each proposal
  int* accepted;        // 6 + nridge: proposals accepted after the window
  int* post_sweeps;     // sweeps after the window
  std::uint64_t* stream;  // 4: the library's uniform stream
};

struct adaptive_settings {
  int sweeps;              // sweeps to run now
  int window;              // proposals adapt during sweeps 1..window
  int thin;                // kept: sweeps keep_after + 1 + k thin, k >= 0
  int keep_after;
  int n_splines_estimate;
  double nu_bd;
  double adelta_bd;
  double bdelta_bd;
  bool joint;              // with the joint move
  // Directions of one-parameter moves after the joint one, one column of
  // `dim` entries each (dim x nridge, column-major); each has its own scale
  // and count after the six blocks'.
  const double* ridges;
  int nridge;
  // Threads that score the subjects, the caller's among them. The subjects
  // are scored in chunks of adaptive_chunk whatever their number, so the
  // draws do not depend on it.
  int threads = 1;
};

constexpr int adaptive_chunk = 512;
constexpr int adaptive_max_threads = 256;

// Kept draws, one row each in the chain's column order (phi_bd, pen_bd,
// delta_bd, beta, lambda, frailty1, frailty2), column-major with `rows`
// rows, and the log-posterior of each.
struct adaptive_output {
  double* draws;
  double* lp;
  std::size_t rows;
};

// The order of the vector of sampled parameters, for everything that packs
// or unpacks it: phi_bd(1..n_splines_estimate), beta, lambda, then frailty1
// and frailty2 with a frailty (without one they stay at 0 and are not
// sampled). Each block's span, by adaptive_block; the joint one is the
// whole vector.
struct sampled_layout {
  sampled_layout(const cure_data& d, int n_splines_estimate);
  const block_span& operator[](adaptive_block b) const {
    return blocks[static_cast<int>(b)];
  }
  // x (dim) from the parameters.
  void gather(const double* phi, const double* beta, const double* lambda,
              double f1, double f2, double* x) const;
  // The parameters from x: the first entries of phi, beta, lambda, and the
  // frailty's two only when they are sampled.
  void scatter(const double* x, double* phi, double* beta, double* lambda,
               double* f1, double* f2) const;

  block_span blocks[adaptive_nblocks];
  int dim;
};

// The number of sampled parameters.
int adaptive_dimension(const cure_data& d, int n_splines_estimate);

// How many of sweeps sweep + 1 .. sweep + s.sweeps are kept.
std::size_t adaptive_kept(const adaptive_settings& s, int sweep);

// Runs s.sweeps sweeps from st, drawing from svc, and leaves the new state
// in st. Returns false with a message when the settings or the layout are
// refused or working storage cannot be had, before anything is written.
// What a service throws (and std::bad_alloc) passes through, every working
// array released, with st and out partly written.
bool run_adaptive(const cure_data& d, const adaptive_settings& s,
                  adaptive_state& st, adaptive_output& out,
                  chain_services& svc, char* msg, std::size_t msg_len);

}  // namespace curesampler

#endif
