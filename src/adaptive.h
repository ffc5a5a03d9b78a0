// The adaptive chain driver: the five Metropolis blocks and the two gamma
// draws of promtimectd_, plus one joint move over all sampled parameters
// (and optionally a second one from the chain's own covariance where the
// first one's is pooled over chains), with proposals adapted during a
// window of sweeps from the chain's own running covariance and fixed after
// it; with a frailty, optionally in the
// coordinates of coordinates.h. Its state is complete, so that a run can be
// continued where it stopped.
#ifndef CURESAMPLER_ADAPTIVE_H
#define CURESAMPLER_ADAPTIVE_H

#include <cstddef>
#include <cstdint>

#include "adaptation.h"  // block_span
#include "adaptive_args.h"
#include "curesampler.h"
#include "parameter_layout.h"

namespace curesampler {

class chain_services;

// The blocks of the adaptive driver, in the order of its scales and counts.
enum class adaptive_block : int {
  phi_bd,
  beta,
  lambda,
  frailty1,
  frailty2,
  joint,
  joint_own
};
constexpr int adaptive_nblocks = 7;

// 64-bit words of the library's uniform stream (own_stream_get).
constexpr int adaptive_stream_words = 4;

// The chain's state (see adaptive_args.h), in arrays that belong to the
// caller: read on entry, left holding the state after the last sweep.
struct adaptive_state {
  CURESAMPLER_ADAPTIVE_STATE(CURESAMPLER_MEMBER_ARRAY_,
                             CURESAMPLER_MEMBER_NONE_)
};

// The settings of one run (see adaptive_args.h).
struct adaptive_settings {
  CURESAMPLER_ADAPTIVE_SETTINGS(CURESAMPLER_MEMBER_SCALAR_,
                                CURESAMPLER_MEMBER_ARRAY_)
};

// The number of elements of each entry of the two lists, in elements of the
// entry's C type.
struct adaptive_lengths {
  struct {
    CURESAMPLER_ADAPTIVE_SETTINGS(CURESAMPLER_LENGTH_SCALAR_,
                                  CURESAMPLER_LENGTH_ARRAY_)
  } settings;
  struct {
    CURESAMPLER_ADAPTIVE_STATE(CURESAMPLER_LENGTH_ARRAY_,
                               CURESAMPLER_LENGTH_ARRAY_)
  } state;
};

constexpr int adaptive_chunk = 512;
constexpr int adaptive_max_threads = 256;

// Kept draws, one row each in the chain's columns (parameter_layout),
// column-major with `rows` rows, and the log-posterior of each.
struct adaptive_output {
  double* draws;
  double* lp;
  std::size_t rows;
};

// The blocks' spans of the vector of sampled parameters (parameter_layout),
// by adaptive_block, and its packing and unpacking; the joint blocks' span
// is the whole vector.
struct sampled_layout {
  explicit sampled_layout(const parameter_layout& p);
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

// The lengths of the lists' entries for a layout, a number of sampled spline
// coefficients and a number of ridge directions, each count taken as 0 when
// negative (what is out of range is run_adaptive's to refuse).
adaptive_lengths adaptive_lengths_of(const cure_data& d,
                                     int n_splines_estimate, int nridge);

// How many of sweeps sweep + 1 .. sweep + s.sweeps are kept.
std::size_t adaptive_kept(const adaptive_settings& s, int sweep);

// Runs s.sweeps sweeps from st, drawing from svc, and leaves the new state
// in st. The one check of the values: returns false with a message, before
// anything is written, when a setting is out of range (sweeps, window and
// keep_after negative, thin below 1, n_splines_estimate outside
// 0..nsplines_bd, threads outside 1..adaptive_max_threads, ridges missing
// for nridge directions, cure_intercept outside 0..nbeta or a reference
// pattern that is not finite or not 1 at the intercept), when the state's
// counts are negative, its stream
// all zero or the run would pass 2^31 - 1 sweeps, when the layout is
// refused, or when working storage cannot be had.
// What a service throws (and std::bad_alloc) passes through, every working
// array released, with st and out partly written.
bool run_adaptive(const cure_data& d, const adaptive_settings& s,
                  adaptive_state& st, adaptive_output& out,
                  chain_services& svc, char* msg, std::size_t msg_len);

}  // namespace curesampler

#endif
