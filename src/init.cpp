// Registration of every native routine with R. The argument counts and
// types are read off the routines' declarations, so that an entry cannot
// disagree with the routine it registers.
#include "fp_contract.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <type_traits>

#include "boundary.h"
#include "curesampler.h"

namespace {

// The R vector type .Fortran passes for an argument of type T*.
template <class T>
struct fortran_type;
template <>
struct fortran_type<int> {
  static constexpr R_NativePrimitiveArgType value = INTSXP;
};
template <>
struct fortran_type<double> {
  static constexpr R_NativePrimitiveArgType value = REALSXP;
};
template <class A>
constexpr R_NativePrimitiveArgType type_of() {
  static_assert(std::is_pointer<A>::value,
                ".Fortran passes every argument by address");
  return fortran_type<typename std::remove_const<
      typename std::remove_pointer<A>::type>::type>::value;
}

// Count and types of a routine's arguments, from its function type.
template <class F>
struct signature;
template <class... A>
struct signature<void(A...)> {
  static constexpr int count = sizeof...(A);
  static R_NativePrimitiveArgType* types() {
    static R_NativePrimitiveArgType t[] = {type_of<A>()...};
    return t;
  }
};
template <>
struct signature<void()> {
  static constexpr int count = 0;
  static R_NativePrimitiveArgType* types() { return nullptr; }
};

// Number of arguments of a .Call routine, all SEXP.
template <class F>
struct call_arity;
template <class... A>
struct call_arity<SEXP(A...)> {
  static constexpr int value = sizeof...(A);
};

#define FDEF(name)                                                   \
  {                                                                  \
    #name, reinterpret_cast<DL_FUNC>(&name##_),                      \
        signature<decltype(name##_)>::count,                         \
        signature<decltype(name##_)>::types()                        \
  }

#define CDEF(name)                                  \
  {                                                 \
    #name, reinterpret_cast<DL_FUNC>(&name),        \
        call_arity<decltype(name)>::value           \
  }

const R_FortranMethodDef fortran_methods[] = {
    FDEF(cubicbsplines), FDEF(seq),         FDEF(penmat),
    FDEF(coefbin),       FDEF(cholesky),    FDEF(inverse),
    FDEF(covariance),    FDEF(mhstep),      FDEF(unifseed),
    FDEF(rnorm),         FDEF(rgamma),      FDEF(rndstart),
    FDEF(rndend),        FDEF(poisrnd),     FDEF(betarnd),
    FDEF(normcdf),       FDEF(gammarnd),    FDEF(gammadens),
    FDEF(gammacdf),      FDEF(gammaquant),  FDEF(promtimectd),
    FDEF(promtimectd_reference),
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    CDEF(logpost_call), CDEF(normrnd_call), CDEF(logpost_draws_call),
    CDEF(adaptive_call), CDEF(row_quantiles_call),
    CDEF(predict_survival_call), CDEF(vector_math_call),
    CDEF(proposal_cholesky_call), CDEF(adaptive_lists_call),
    CDEF(coordinates_call), CDEF(epoch_schedule_call), CDEF(welford_call),
    CDEF(proposal_factory_call), CDEF(col_abs_max_call),
    CDEF(cubicbsplines_call), CDEF(promtimectd_call),
    CDEF(logpost_gradient_call), CDEF(release_free_memory_call),
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_curesampler(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, fortran_methods, nullptr);
  // Hosts find the routines by name too.
  R_useDynamicSymbols(dll, TRUE);
}
