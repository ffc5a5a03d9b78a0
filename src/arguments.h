// The argument lists of logpost_ and promtimectd_, each written once. An
// entry is COUNT(name), a count passed as one int, or ARG(type, name,
// length): an array, or a scalar of length 1, with the least number of
// elements the routine reads or writes, in terms of dim(count), the count
// taken as 0 when negative. The routines' declarations and definitions, the
// core's argument structures and the .Call shim's checks are expanded from
// these lists, so they cannot disagree on an argument's place or type.
#ifndef CURESAMPLER_ARGUMENTS_H
#define CURESAMPLER_ARGUMENTS_H

// Two runs of arguments that both lists hold: the records of the data set,
// and the spline basis, bins and penalty of the baseline hazard.
#define CURESAMPLER_RECORD_ARGS(COUNT, ARG)                                  \
  COUNT(number_of_subject)                                                  \
  COUNT(number_of_record_theta)                                             \
  COUNT(number_of_record_cox)                                               \
  ARG(const int*, number_of_measurement_psubject, dim(number_of_subject))   \
  ARG(const double*, event, dim(number_of_record_cox))                      \
  ARG(const double*, begin, dim(number_of_record_cox))
#define CURESAMPLER_BASELINE_ARGS(COUNT, ARG)                                \
  ARG(const double*, sb_bd, dim(number_of_record_cox) * dim(nsplines_bd))   \
  ARG(const double*, sbm_bd, dim(nbins) * dim(nsplines_bd))                 \
  COUNT(nbins)                                                              \
  ARG(const double*, width, 1)                                              \
  ARG(const int*, upto, dim(number_of_record_cox))                          \
  ARG(const double*, penalty_bd, dim(rank_penalty) * dim(rank_penalty))

// logpost: the unnormalised log-posterior of the cure model at one state.
//   number_of_subject, number_of_record_theta, number_of_record_cox  int  in
//   number_of_measurement_psubject  int(number_of_subject)  in
//   event, begin     real(number_of_record_cox)             in
//   nsplines_bd, rank_penalty  int                          in
//   phi_bd           real(nsplines_bd)                      in
//   sb_bd            real(number_of_record_cox, nsplines_bd) in
//   sbm_bd           real(nbins, nsplines_bd)               in
//   nbins int, width real, upto int(number_of_record_cox)   in
//   penalty_bd       real(rank_penalty, rank_penalty)       in
//   pen_bd, frailty1(1), frailty2(1)  real                  in
//   x real(number_of_record_theta, nbeta), beta real(nbeta), nbeta int  in
//   w real(number_of_record_cox, nlambda), lambda real(nlambda), nlambda int
//   sd_cov, sd_frailty  real                                in
// Returns the value. A layout that would make the evaluation read outside
// its arrays is refused with an R error naming the broken invariant.
#define CURESAMPLER_LOGPOST_ARGS(COUNT, ARG)                                 \
  CURESAMPLER_RECORD_ARGS(COUNT, ARG)                                       \
  COUNT(nsplines_bd)                                                        \
  COUNT(rank_penalty)                                                       \
  ARG(const double*, phi_bd, dim(nsplines_bd))                              \
  CURESAMPLER_BASELINE_ARGS(COUNT, ARG)                                     \
  ARG(const double*, pen_bd, 1)                                             \
  ARG(const double*, frailty1, 1)                                           \
  ARG(const double*, frailty2, 1)                                           \
  ARG(const double*, x, dim(number_of_record_theta) * dim(nbeta))           \
  ARG(const double*, beta, dim(nbeta))                                      \
  COUNT(nbeta)                                                              \
  ARG(const double*, w, dim(number_of_record_cox) * dim(nlambda))           \
  ARG(const double*, lambda, dim(nlambda))                                  \
  COUNT(nlambda)                                                            \
  ARG(const double*, sd_cov, 1)                                             \
  ARG(const double*, sd_frailty, 1)

// promtimectd: one Markov chain of `iteration` sweeps of the promotion-time
// cure model. Each sweep updates five random-walk Metropolis blocks (the
// sampled spline coefficients, beta, lambda, frailty1, frailty2) and draws
// pen_bd and delta_bd from their gamma full conditionals. Outputs are
// column-major with one row per sweep.
//   iteration        int                            in   number of sweeps
//   updatesd         int                            in   first sweep whose
//                                                        proposal scales are
//                                                        no longer adapted
//   number_of_subject, number_of_record_theta, number_of_record_cox
//                    int                            in   as for logpost
//   number_of_measurement_psubject
//                    int(number_of_subject)         in   Cox records per subject
//   event            real(number_of_record_cox)     in   event indicator
//   begin            real(number_of_record_cox)     in   0 where a theta record
//                                                        starts
//   nsplines_bd      int                            in   spline coefficients
//   n_splines_estimate int                          in   how many leading
//                                                        coefficients are
//                                                        sampled; every
//                                                        proposal sets the
//                                                        others to 10
//   rank_penalty     int                            in   order of penalty_bd
//   phi_bd           real(iteration, nsplines_bd)   out  spline coefficients
//   phi_bd_init      real(nsplines_bd)              in   their starting values
//   sb_bd            real(number_of_record_cox, nsplines_bd)
//                                                   in   basis at the records
//   sbm_bd           real(nbins, nsplines_bd)       in   basis at the bins
//   nbins            int                            in   bins of the baseline
//   width            real                           in   width of a bin
//   upto             int(number_of_record_cox)      in   last bin of a record
//   penalty_bd       real(rank_penalty, rank_penalty) in difference penalty
//   pen_bd           real(iteration + 1)            out  penalty weight; entry 1
//                                                        the starting value
//   pen_bd_init      real                           in   its starting value
//   nu_bd            real                           in   degrees of freedom of
//                                                        pen_bd's prior
//   delta_bd         real(iteration + 1)            out  hyperparameter of
//                                                        pen_bd's prior; entry
//                                                        1 the starting value
//   delta_bd_init    real                           in   its starting value
//   adelta_bd, bdelta_bd  real                      in   shape and rate of
//                                                        delta_bd's prior
//   frailty1         real(iteration)                out  first frailty
//                                                        parameter, log scale
//   frailty1_init    real                           in   its starting value
//   frailty2         real(iteration)                out  second frailty
//                                                        parameter, logit scale
//   frailty2_init    real                           in   its starting value
//   x                real(number_of_record_theta, nbeta)
//                                                   in   cure covariates
//   beta             real(iteration, nbeta)         out  cure coefficients
//   beta_init        real(nbeta)                    in   their starting values
//   nbeta            int                            in   columns of x
//   w                real(number_of_record_cox, nlambda)
//                                                   in   latent-time covariates
//   lambda           real(iteration, nlambda)       out  their coefficients
//   lambda_init      real(nlambda)                  in   their starting values
//   nlambda          int                            in   columns of w
//   sd_cov           real                           in   prior sd of beta and
//                                                        lambda
//   sd_frailty       real                           in   prior sd of frailty1
//                                                        and frailty2
//   phi_bd_init_sd_prop, beta_init_sd_prop, lambda_init_sd_prop,
//   frailty1_init_sd_prop, frailty2_init_sd_prop
//                    real                           in   starting proposal
//                                                        scales of the five
//                                                        blocks, also the gain
//                                                        of their adaptation
//   accept           int(iteration, 5)              out  1 where the block's
//                                                        proposal was accepted;
//                                                        columns phi_bd, beta,
//                                                        lambda, frailty1,
//                                                        frailty2
//   sigma_phi_bd     real(n_splines_estimate, n_splines_estimate)
//                                                   in   proposal covariance of
//                                                        the sampled spline
//                                                        coefficients
//   sigma_beta       real(nbeta, nbeta)             in   proposal covariance
//   sigma_lambda     real(nlambda, nlambda)         in   proposal covariance
// The proposal covariances are read through their lower triangles. Limits
// that would make the routine read or write outside its arrays, and
// covariance matrices that are not positive definite, are refused with an R
// error before any output is written.
#define CURESAMPLER_PROMTIMECTD_ARGS(COUNT, ARG)                             \
  COUNT(iteration)                                                          \
  COUNT(updatesd)                                                           \
  CURESAMPLER_RECORD_ARGS(COUNT, ARG)                                       \
  COUNT(nsplines_bd)                                                        \
  COUNT(n_splines_estimate)                                                 \
  COUNT(rank_penalty)                                                       \
  ARG(double*, phi_bd, dim(iteration) * dim(nsplines_bd))                   \
  ARG(const double*, phi_bd_init, dim(nsplines_bd))                         \
  CURESAMPLER_BASELINE_ARGS(COUNT, ARG)                                     \
  ARG(double*, pen_bd, dim(iteration) + 1)                                  \
  ARG(const double*, pen_bd_init, 1)                                        \
  ARG(const double*, nu_bd, 1)                                              \
  ARG(double*, delta_bd, dim(iteration) + 1)                                \
  ARG(const double*, delta_bd_init, 1)                                      \
  ARG(const double*, adelta_bd, 1)                                          \
  ARG(const double*, bdelta_bd, 1)                                          \
  ARG(double*, frailty1, dim(iteration))                                    \
  ARG(const double*, frailty1_init, 1)                                      \
  ARG(double*, frailty2, dim(iteration))                                    \
  ARG(const double*, frailty2_init, 1)                                      \
  ARG(const double*, x, dim(number_of_record_theta) * dim(nbeta))           \
  ARG(double*, beta, dim(iteration) * dim(nbeta))                           \
  ARG(const double*, beta_init, dim(nbeta))                                 \
  COUNT(nbeta)                                                              \
  ARG(const double*, w, dim(number_of_record_cox) * dim(nlambda))           \
  ARG(double*, lambda, dim(iteration) * dim(nlambda))                       \
  ARG(const double*, lambda_init, dim(nlambda))                             \
  COUNT(nlambda)                                                            \
  ARG(const double*, sd_cov, 1)                                             \
  ARG(const double*, sd_frailty, 1)                                         \
  ARG(const double*, phi_bd_init_sd_prop, 1)                                \
  ARG(const double*, beta_init_sd_prop, 1)                                  \
  ARG(const double*, lambda_init_sd_prop, 1)                                \
  ARG(const double*, frailty1_init_sd_prop, 1)                              \
  ARG(const double*, frailty2_init_sd_prop, 1)                              \
  ARG(int*, accept, dim(iteration) * 5)                                     \
  ARG(const double*, sigma_phi_bd,                                          \
      dim(n_splines_estimate) * dim(n_splines_estimate))                    \
  ARG(const double*, sigma_beta, dim(nbeta) * dim(nbeta))                   \
  ARG(const double*, sigma_lambda, dim(nlambda) * dim(nlambda))

// Expansions. CURESAMPLER_JOIN(list, COUNT, ARG) expands every entry with
// COUNT or ARG, each giving ", piece", and drops the leading comma: the
// pieces joined into one comma-separated list.
#define CURESAMPLER_REST_(first, ...) __VA_ARGS__
#define CURESAMPLER_APPLY_(macro, ...) macro(__VA_ARGS__)
#define CURESAMPLER_JOIN(list, COUNT, ARG) \
  CURESAMPLER_APPLY_(CURESAMPLER_REST_, list(COUNT, ARG))

// The parameter list: const int* number_of_subject, ...
#define CURESAMPLER_PARAM_COUNT_(name) , const int* name
#define CURESAMPLER_PARAM_ARG_(type, name, length) , type name
#define CURESAMPLER_PARAMS(list) \
  CURESAMPLER_JOIN(list, CURESAMPLER_PARAM_COUNT_, CURESAMPLER_PARAM_ARG_)

// The argument names in order, to pass the parameters on.
#define CURESAMPLER_NAME_COUNT_(name) , name
#define CURESAMPLER_NAME_ARG_(type, name, length) , name
#define CURESAMPLER_NAMES(list) \
  CURESAMPLER_JOIN(list, CURESAMPLER_NAME_COUNT_, CURESAMPLER_NAME_ARG_)

// One member per argument, of the argument's type, in order.
#define CURESAMPLER_FIELD_COUNT_(name) const int* name;
#define CURESAMPLER_FIELD_ARG_(type, name, length) type name;
#define CURESAMPLER_FIELDS(list) \
  list(CURESAMPLER_FIELD_COUNT_, CURESAMPLER_FIELD_ARG_)

#endif
