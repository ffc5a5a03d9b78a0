// Array forms of the vector functions.
#include "vector_math.h"

namespace curesampler {

// Vectors pass by value only into inlined functions: no ABI applies.
#pragma GCC diagnostic ignored "-Wpsabi"

// One loop per function, each call inlined (a vector never passes
// through a call, whose convention differs between the compiled forms).
#define CURESAMPLER_APPLY(fn)                                           \
  do {                                                                  \
    std::size_t i = 0;                                                  \
    for (; i + vmath::lanes <= n; i += vmath::lanes)                    \
      vmath::store(out + i, vmath::fn(vmath::load(in + i)));            \
    if (i < n)                                                          \
      vmath::store_part(out + i, n - i,                                 \
                        vmath::fn(vmath::load_part(in + i, n - i, 0.0))); \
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
