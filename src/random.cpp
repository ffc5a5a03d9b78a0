// Normal and gamma draws from R's generator, and the single draws and
// distribution functions of R's math library that a host may call by name.
#include "fp_contract.h"

#define R_NO_REMAP
#include <R.h>
#include <Rmath.h>

#include <cmath>

#include "curesampler.h"

// rndstart / rndend: load and save R's generator state.
extern "C" void rndstart_(void) { GetRNGstate(); }
extern "C" void rndend_(void) { PutRNGstate(); }

// normrnd: one standard normal variate (no state bracket of its own).
extern "C" double normrnd_(void) { return norm_rand(); }

// poisrnd: res = one Poisson variate with mean lambda, as a real.
extern "C" void poisrnd_(double* res, const double* lambda) {
  *res = Rf_rpois(*lambda);
}

// betarnd: px = one beta variate with shapes pa and pb.
extern "C" void betarnd_(double* px, const double* pa, const double* pb) {
  *px = Rf_rbeta(*pa, *pb);
}

// normcdf: res = P(N(mu, sigma^2) <= x), evaluated on the log scale.
extern "C" void normcdf_(double* res, const double* x, const double* mu,
                         const double* sigma) {
  *res = std::exp(Rf_pnorm5(*x, *mu, *sigma, 1, 1));
}

// gammarnd: px = one gamma variate with shape a and scale b.
extern "C" void gammarnd_(double* px, const double* a, const double* b) {
  *px = Rf_rgamma(*a, *b);
}

// gammadens: dx = gamma density (shape a, scale b) at x, or its log.
extern "C" void gammadens_(const double* x, const double* a, const double* b,
                           const int* givelog, double* dx) {
  *dx = Rf_dgamma(*x, *a, *b, *givelog);
}

// gammacdf: dx = P(X <= x) (lowertail != 0) or P(X > x), or its log.
extern "C" void gammacdf_(const double* x, const double* a, const double* b,
                          const int* lowertail, const int* givelog,
                          double* dx) {
  *dx = Rf_pgamma(*x, *a, *b, *lowertail, *givelog);
}

// gammaquant: dx = gamma quantile at probability x (log-probability when
// givelog != 0), lower or upper tail as for gammacdf.
extern "C" void gammaquant_(const double* x, const double* a, const double* b,
                            const int* lowertail, const int* givelog,
                            double* dx) {
  *dx = Rf_qgamma(*x, *a, *b, *lowertail, *givelog);
}

// rnorm: x(1..n) = standard normal draws, in index order, inside one
// load-and-save of R's generator state (also when n <= 0).
//   n  int      in
//   x  real(n)  out
extern "C" void rnorm_(const int* n, double* x) {
  rndstart_();
  for (int i = 0; i < *n; ++i) x[i] = normrnd_();
  rndend_();
}

// rgamma: ans(1..n) = gamma draws with shape a and RATE b (scale 1/b), inside
// one load-and-save of R's generator state (also when n <= 0).
//   n    int      in
//   ans  real(n)  out
//   a    real     in  shape
//   b    real     in  rate
extern "C" void rgamma_(const int* n, double* ans, const double* a,
                        const double* b) {
  const double bb = 1.0 / *b;
  rndstart_();
  for (int i = 0; i < *n; ++i) gammarnd_(&ans[i], a, &bb);
  rndend_();
}
