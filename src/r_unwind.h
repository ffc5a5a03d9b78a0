// Calling into R from C++ frames: a longjmp out of R (an error, an
// interrupt, a time limit) becomes a C++ exception, so that destructors run;
// the entry point then hands the jump back to R with R_ContinueUnwind.
#ifndef CURESAMPLER_R_UNWIND_H
#define CURESAMPLER_R_UNWIND_H

#include <Rinternals.h>

#include <csetjmp>
#include <type_traits>

namespace curesampler {

struct r_unwind {
  SEXP token;
};

inline SEXP unwind_token() {
  static SEXP token = [] {
    SEXP t = R_MakeUnwindCont();
    R_PreserveObject(t);
    return t;
  }();
  return token;
}

// Runs f() (which calls R) so that an R jump out of it throws r_unwind.
template <class F>
void r_protected(F&& f) {
  SEXP token = unwind_token();
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf)) throw r_unwind{token};
  R_UnwindProtect(
      [](void* data) -> SEXP {
        (*static_cast<typename std::remove_reference<F>::type*>(data))();
        return R_NilValue;
      },
      &f,
      [](void* jb, Rboolean jump) {
        if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jb), 1);
      },
      &jmpbuf, token);
}

}  // namespace curesampler

#endif
