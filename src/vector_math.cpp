// Array forms of the vector functions.
#include "vector_math.h"

namespace curesampler {

// One loop per function, each call inlined.
#define CURESAMPLER_APPLY(fn)                          \
  do {                                                 \
    vmath::vd x, y;                                    \
    std::size_t i = 0;                                 \
    for (; i + vmath::lanes <= n; i += vmath::lanes) { \
      vmath::load(x, in + i);                          \
      vmath::fn(y, x);                                 \
      vmath::store(out + i, y);                        \
    }                                                  \
    if (i < n) {                                       \
      vmath::load_part(x, in + i, n - i, 0.0);         \
      vmath::fn(y, x);                                 \
      vmath::store_part(out + i, n - i, y);            \
    }                                                  \
  } while (0)

CURESAMPLER_CLONES
void exp_array(const double* in, double* out, std::size_t n) {
  CURESAMPLER_APPLY(exp);
}

CURESAMPLER_CLONES
void vector_math_array(vector_function f, const double* in, double* out,
                       std::size_t n) {
  switch (f) {
    case vector_function::exp:
      exp_array(in, out, n);
      break;
    case vector_function::log:
      CURESAMPLER_APPLY(log);
      break;
    case vector_function::log1p:
      CURESAMPLER_APPLY(log1p);
      break;
    case vector_function::expm1:
      CURESAMPLER_APPLY(expm1);
      break;
  }
}

}  // namespace curesampler
