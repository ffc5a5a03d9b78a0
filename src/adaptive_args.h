// The adaptive driver's settings and chain state, each written once. The
// structs of adaptive.h, the lengths the R lists are checked against, the
// boundary's decoder and the .Call that reports the lists to R are expanded
// from these lists, so they cannot disagree on a name, a type or a length.
//
// An entry is SCALAR(type, name): one value of C type `type`, one element
// of the R list; or ARRAY(type, name, length): a field pointing to `length`
// elements of `type`; or LIST_ONLY(type, name, length): an element of the R
// list that the struct has no field for. R holds double as double, int as
// integer, bool as logical, and each 64-bit word as two integers. Lengths
// are in terms of the layout's counts nsplines_bd, nbeta and nlambda, the
// sampled parameters dim (adaptive_dimension), the ridge directions nridge
// and the moves nmoves = adaptive_nblocks + nridge, each taken as 0 when
// negative.
#ifndef CURESAMPLER_ADAPTIVE_ARGS_H
#define CURESAMPLER_ADAPTIVE_ARGS_H

// The settings of one run.
//   sweeps              sweeps to run now
//   window              proposals adapt during sweeps 1..window
//   thin, keep_after    kept: sweeps keep_after + 1 + k thin, k >= 0
//   n_splines_estimate  leading spline coefficients sampled
//   nu_bd, adelta_bd, bdelta_bd  pen_bd's and delta_bd's priors
//   joint               with the joint move
//   joint_own           with a second joint move, after the ridge moves,
//                       from the chain's own covariance estimate cov_own
//                       where `cov` may be the host's pooled one
//   ridges              directions of one-parameter moves after the joint
//                       one (dim x nridge, column-major); each has its own
//                       scale and count after the blocks'
//   threads             threads that score the subjects, the caller's
//                       among them, 1..adaptive_max_threads; the subjects
//                       are scored in chunks of adaptive_chunk whatever
//                       their number, so the draws do not depend on it
//   cure_intercept      the column of x that is the cure intercept, from
//                       1; with a frailty, the sampled parameters are then
//                       moved on the scale of the cure probability at
//                       `reference` (coordinates.h); 0: as they are
//   reference           the cure covariate pattern of that scale (nbeta
//                       values, 1 at the intercept)
//   mala                every sampled parameter in one Langevin move on
//                       the exact gradient, in place of the blocks, the
//                       joint and the ridge moves (not with the scale of
//                       the cure probability)
#define CURESAMPLER_ADAPTIVE_SETTINGS(SCALAR, ARRAY) \
  SCALAR(int, sweeps)                                \
  SCALAR(int, window)                                \
  SCALAR(int, thin)                                  \
  SCALAR(int, keep_after)                            \
  SCALAR(int, n_splines_estimate)                    \
  SCALAR(double, nu_bd)                              \
  SCALAR(double, adelta_bd)                          \
  SCALAR(double, bdelta_bd)                          \
  SCALAR(bool, joint)                                \
  SCALAR(bool, joint_own)                            \
  ARRAY(const double, ridges, dim * nridge)          \
  SCALAR(int, nridge)                                \
  SCALAR(int, threads)                               \
  SCALAR(int, cure_intercept)                        \
  ARRAY(const double, reference, nbeta)              \
  SCALAR(bool, mala)

// The chain's state: read on entry, left holding the state after the last
// sweep. The sampled parameters are phi_bd(1..n_splines_estimate), beta,
// lambda, frailty1 and frailty2 (the last two only with a frailty), in that
// order: `dim` of them.
//   sweep, count, post_sweeps  sweeps done so far, in the current
//                       adaptation epoch, and after the window
//   mean, m2            the epoch's mean and sums of squared deviations
//   cov                 covariance the proposals are built from, but for
//                       the joint_own move's
//   cov_own             the chain's own covariance estimate, which the
//                       joint_own move is built from: at an epoch's end
//                       both take the chain's estimate, and the host may
//                       then replace cov (with the chains' mean) alone
//   log_scale, accepted log multiplier of each proposal and its
//                       acceptances after the window
//   coords              the sampled vector in the proposals' coordinates:
//                       the parameters themselves, or on the scale of the
//                       cure probability (cure_intercept, coordinates.h);
//                       read once the chain has run a sweep, and before
//                       that made from the parameters
//   stream              the library's uniform stream; in the R list empty
//                       before the first sweep, which starts it from seed
#define CURESAMPLER_ADAPTIVE_STATE(ARRAY, LIST_ONLY) \
  ARRAY(double, phi_bd, nsplines_bd)                 \
  ARRAY(double, pen_bd, 1)                           \
  ARRAY(double, delta_bd, 1)                         \
  ARRAY(double, beta, nbeta)                         \
  ARRAY(double, lambda, nlambda)                     \
  ARRAY(double, frailty1, 1)                         \
  ARRAY(double, frailty2, 1)                         \
  ARRAY(int, sweep, 1)                               \
  ARRAY(double, coords, dim)                         \
  ARRAY(double, mean, dim)                           \
  ARRAY(double, m2, dim * dim)                       \
  ARRAY(int, count, 1)                               \
  ARRAY(double, cov, dim * dim)                      \
  ARRAY(double, cov_own, dim * dim)                  \
  ARRAY(double, log_scale, nmoves)                   \
  ARRAY(int, accepted, nmoves)                       \
  ARRAY(int, post_sweeps, 1)                         \
  ARRAY(std::uint64_t, stream, adaptive_stream_words) \
  LIST_ONLY(int, seed, 1)

// Expansions: a struct member per field, and a double per list element for
// its length.
#define CURESAMPLER_MEMBER_SCALAR_(type, name) type name;
#define CURESAMPLER_MEMBER_ARRAY_(type, name, length) type* name;
#define CURESAMPLER_MEMBER_NONE_(type, name, length)
#define CURESAMPLER_LENGTH_SCALAR_(type, name) double name;
#define CURESAMPLER_LENGTH_ARRAY_(type, name, length) double name;

#endif
