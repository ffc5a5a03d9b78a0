// Calling into R from C++ frames: a longjmp out of R (an error, an
// interrupt, a time limit) becomes a C++ exception, so that destructors run;
// the entry point then hands the jump back to R with R_ContinueUnwind.
#ifndef CURESAMPLER_R_UNWIND_H
#define CURESAMPLER_R_UNWIND_H

#include <Rinternals.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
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

// Runs f, which may call R through r_protected or throw: an R jump comes
// back in *jump, to be continued once f's frames are gone, and any other
// exception as a message naming it.
template <class F>
void guarded(F&& f, SEXP* jump, char* msg, std::size_t len) noexcept {
  try {
    f();
  } catch (const r_unwind& e) {
    *jump = e.token;
  } catch (const std::bad_alloc&) {
    std::snprintf(msg, len, "could not allocate working storage");
  } catch (const std::exception& e) {
    std::snprintf(msg, len, "%s", e.what());
  } catch (...) {
    std::snprintf(msg, len, "unexpected C++ exception");
  }
}

// After guarded(), once every C++ object of the call is gone: hands an R
// jump back to R, or reports msg as an error headed by `what`, first
// releasing the `nprotect` objects the entry point protected.
inline void guarded_end(SEXP jump, const char* msg, const char* what,
                        int nprotect) {
  if (jump) {
    UNPROTECT(nprotect);
    R_ContinueUnwind(jump);
  }
  if (msg[0] != '\0') {
    UNPROTECT(nprotect);
    Rf_error("%s: %s", what, msg);
  }
}

}  // namespace curesampler

#endif
