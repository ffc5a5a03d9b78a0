// The coordinates in which the adaptive driver moves the cure intercept,
// frailty1 and the baseline when the model has a frailty. With one row per
// subject the data pin down the cure probability L(theta) but hardly the
// frailty: a larger cure intercept with a larger frailty variance and a
// lower baseline keeps the survival in place, so the posterior follows a
// long curved ridge in (intercept, frailty1, spline coefficients).
//
// At a reference covariate pattern x_ref, with lt = x_ref beta the log cure
// intensity there and repf1 = exp(frailty1), repf2 = r, they become
//   psi   = log(-log L(theta_ref)) = lt - g,  in the intercept's place:
//           what the data pin down;
//   omega = frailty1 + lt = log(repf1 theta_ref),  in frailty1's place;
//   phi_j + g for each sampled spline coefficient phi_j,
// where g = -log phi(x), -log L(theta) = theta phi(x),
// phi(x) = expm1(c log1p(x)) / (c x), x = repf1 theta / r = exp(omega) / r
// and c = 1 - r. Since x depends on omega alone, the way back is closed:
// g from omega and r, lt = psi + g, frailty1 = omega - lt, the spline
// coefficients less g, and the intercept lt less the other coefficients'
// share of x_ref beta. Each step is a shear, so the Jacobian is 1: the
// coordinates' density is the parameters'.
//
// Along the ridge psi and the shifted spline coefficients stay while omega
// and frailty2 move: g grows about as r omega for a large variance, and the
// intercept with it while the baseline falls by as much. Where the variance
// is small, g ~ 0: psi ~ lt, and omega moves frailty1 alone, which the
// prior then sets.
#ifndef CURESAMPLER_COORDINATES_H
#define CURESAMPLER_COORDINATES_H

#include "adaptation.h"  // block_span

namespace curesampler {

// Where the coordinates sit in the sampled vector, and the reference.
struct coordinate_map {
  block_span phi, beta;
  int frailty1;             // the place of frailty1 (omega)
  int frailty2;             // and of frailty2
  const double* reference;  // x_ref, beta.size values, 1 at the intercept
  int intercept;            // from 0, within beta (psi)
};

// The coordinates of the parameters: x holds the sampled vector of the
// parameters themselves and is changed into the coordinates in place.
void to_coordinates(const coordinate_map& m, double* x);

// The sampled spline coefficients, the cure coefficients and frailty1 from
// the coordinates y; the other parameters are their own coordinates.
void to_parameters(const coordinate_map& m, const double* y, double* phi,
                   double* beta, double* frailty1);

}  // namespace curesampler

#endif
