// Array forms of the vector functions.
#include "fp_contract.h"

#include "vector_math.h"

namespace curesampler {

// The functions as objects with an inlined call, for apply().
#define CURESAMPLER_FUNCTION_OBJECT(fn)                                    \
  struct fn##_of {                                                         \
    CURESAMPLER_VINLINE void operator()(vmath::vd& y,                      \
                                        const vmath::vd& x) const {        \
      vmath::fn(y, x);                                                     \
    }                                                                      \
  }

namespace {
// Passing a distinct type per function, rather than a function pointer, lets apply() inline the
// arithmetic into its loop.
CURESAMPLER_FUNCTION_OBJECT(exp);
CURESAMPLER_FUNCTION_OBJECT(log);
CURESAMPLER_FUNCTION_OBJECT(log1p);
CURESAMPLER_FUNCTION_OBJECT(expm1);
}  // namespace

// Because apply() and the functions under it are always inlined, the whole loop is compiled for
// each instruction set the macro names. For n = 6 it handles four values together, then two in a
// padded vector.
CURESAMPLER_CLONES
void exp_array(const double* in, double* out, std::size_t n) {
  vmath::apply(in, out, n, exp_of());
}

CURESAMPLER_CLONES
void vector_math_array(vector_function f, const double* in, double* out,
                       std::size_t n) {
  // There is no default branch: a value outside the four enumerators leaves out unwritten.
  switch (f) {
    case vector_function::exp:
      vmath::apply(in, out, n, exp_of());
      break;
    case vector_function::log:
      vmath::apply(in, out, n, log_of());
      break;
    case vector_function::log1p:
      vmath::apply(in, out, n, log1p_of());
      break;
    case vector_function::expm1:
      vmath::apply(in, out, n, expm1_of());
      break;
  }
}

}  // namespace curesampler
