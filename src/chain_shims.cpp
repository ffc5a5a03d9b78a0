// The shims that run chains: the exported routines promtimectd_ and
// promtimectd_reference_, the adaptive driver over R lists and the report
// of its lists, the chain's services over R's generator, and the shims of
// the generator and the driver's Cholesky factor. The core signals failure
// by return codes and exceptions; they become R errors here, and a jump out
// of R that passed through core frames is continued here, once those frames
// are gone.
#include "fp_contract.h"

#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "adaptation.h"
#include "adaptive.h"
#include "boundary.h"
#include "coordinates.h"
#include "curesampler.h"
#include "r_lists.h"
#include "r_unwind.h"
#include "services.h"

using r_lists::element;
using r_lists::typed_element;

namespace {

// R's generator and interrupt check may longjmp (an interrupt, a time limit,
// an allocation failure in saving the seed); each runs where such a jump
// unwinds the chain's frames as a C++ exception. rnorm_ and rgamma_ load
// and save the generator's state around every call.
class r_services final : public curesampler::chain_services {
 public:
  void normals(int n, double* x) override {
    if (held_) {
      curesampler::r_protected([&] {
        for (int i = 0; i < n; ++i) x[i] = normrnd_();
      });
      return;
    }
    curesampler::r_protected([&] { rnorm_(&n, x); });
  }
  double gamma(double shape, double rate) override {
    double ans = 0.0;
    if (held_) {
      // as rgamma_ draws it: scale 1 / rate
      const double scale = 1.0 / rate;
      curesampler::r_protected([&] { gammarnd_(&ans, &shape, &scale); });
      return ans;
    }
    const int one = 1;
    curesampler::r_protected([&] { rgamma_(&one, &ans, &shape, &rate); });
    return ans;
  }
  void check_interrupt() override {
    curesampler::r_protected([] { R_CheckUserInterrupt(); });
  }
  void begin_draws() override {
    curesampler::r_protected([] { rndstart_(); });
    held_ = true;
  }
  void end_draws() override {
    held_ = false;
    curesampler::r_protected([] { rndend_(); });
  }

 private:
  bool held_ = false;
};

// Runs a core routine, run(services, msg, len), on R's services: true when
// it refused, with its reason in msg; what stopped it is in msg or, for R's
// own jumps, left in *jump for the caller to continue once it has released
// what it protected.
template <class F>
bool refused_by(F&& run, SEXP* jump, char* msg, std::size_t len) {
  bool refused = false;
  curesampler::guarded(
      [&] {
        r_services services;
        refused = !run(services, msg, len);
      },
      jump, msg, len);
  return refused;
}

void run_chain_or_error(const curesampler::promtimectd_args& a, bool full,
                        double* lp = nullptr) {
  char msg[256] = "";
  SEXP jump = nullptr;
  const bool refused = refused_by(
      [&](r_services& svc, char* m, std::size_t n) {
        return curesampler::run_promtimectd(a, full, svc, m, n, lp);
      },
      &jump, msg, sizeof msg);
  // Every working array is gone by now.
  if (jump) R_ContinueUnwind(jump);
  if (refused || msg[0] != '\0') Rf_error("promtimectd: %s", msg);
}

}  // namespace

// promtimectd: see arguments.h. Refused limits and failures end in an R
// error; an interrupt or a time limit is continued as R's own jump.
extern "C" void promtimectd_(CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS)) {
  run_chain_or_error({CURESAMPLER_NAMES(CURESAMPLER_PROMTIMECTD_ARGS)}, false);
}

extern "C" void promtimectd_reference_(
    CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS)) {
  run_chain_or_error({CURESAMPLER_NAMES(CURESAMPLER_PROMTIMECTD_ARGS)}, true);
}

namespace {

// The R vector behind each argument type of promtimectd_: its type, and
// whether the routine writes it (an output, which the shim makes afresh).
template <class T>
struct chain_arg;
template <>
struct chain_arg<const int*> {
  static constexpr SEXPTYPE sexptype = INTSXP;
  static constexpr bool output = false;
};
template <>
struct chain_arg<const double*> {
  static constexpr SEXPTYPE sexptype = REALSXP;
  static constexpr bool output = false;
};
template <>
struct chain_arg<int*> {
  static constexpr SEXPTYPE sexptype = INTSXP;
  static constexpr bool output = true;
};
template <>
struct chain_arg<double*> {
  static constexpr SEXPTYPE sexptype = REALSXP;
  static constexpr bool output = true;
};

// Element `name` of the argument list, of the type and at least the length
// the routine reads.
SEXP chain_element(SEXP args, const char* name, SEXPTYPE type,
                   double length) {
  SEXP v = r_lists::element(args, name, "args");
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type)
    Rf_error("'%s' must be of type %s", name, Rf_type2char(type));
  if (static_cast<double>(XLENGTH(v)) < length)
    Rf_error("'%s' has length %lld, needs at least %.0f", name,
             static_cast<long long>(XLENGTH(v)), length);
  return v;
}

// A count argument, taken as 0 when negative.
double dim(SEXP count) {
  const int v = INTEGER(count)[0];
  return v > 0 ? static_cast<double>(v) : 0.0;
}

template <class T>
T chain_data(SEXP v);
template <>
const int* chain_data<const int*>(SEXP v) { return INTEGER(v); }
template <>
const double* chain_data<const double*>(SEXP v) { return REAL(v); }
template <>
int* chain_data<int*>(SEXP v) { return INTEGER(v); }
template <>
double* chain_data<double*>(SEXP v) { return REAL(v); }

}  // namespace

// promtimectd_call: see boundary.h. `args` holds the 49 arguments by name
// (as promtimectd_args() in R makes them); the outputs are copied, so that
// no R object the caller holds is written, and returned as a named list,
// with lp, the log-posterior at the end of each sweep, last.
// `reference` (TRUE or FALSE) chooses promtimectd_reference_'s full
// evaluation of every proposal.
extern "C" SEXP promtimectd_call(SEXP args, SEXP reference) {
  if (TYPEOF(args) != VECSXP) Rf_error("'args' must be a list");
  if (TYPEOF(reference) != LGLSXP || XLENGTH(reference) != 1 ||
      LOGICAL(reference)[0] == NA_LOGICAL)
    Rf_error("'reference' must be TRUE or FALSE");
  int nout = 0;
#define COUNT_OUTPUT(type, name, length) nout += chain_arg<type>::output;
#define SKIP_COUNT(name)
  CURESAMPLER_PROMTIMECTD_ARGS(SKIP_COUNT, COUNT_OUTPUT)
  SEXP out = PROTECT(Rf_allocVector(VECSXP, nout + 1));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, nout + 1));
  int k = 0;
  // The counts first, since the other lengths are read from them.
#define GET_COUNT(name) \
  SEXP name = chain_element(args, #name, INTSXP, 1);
#define SKIP_ARG(type, name, length)
  CURESAMPLER_PROMTIMECTD_ARGS(GET_COUNT, SKIP_ARG)
#define GET_ARG(type, name, length)                                     \
  SEXP name = chain_element(args, #name, chain_arg<type>::sexptype,     \
                            length);                                    \
  if (chain_arg<type>::output) {                                        \
    name = Rf_duplicate(name);                                          \
    SET_VECTOR_ELT(out, k, name);                                       \
    SET_STRING_ELT(out_names, k, Rf_mkChar(#name));                     \
    ++k;                                                                \
  }
  CURESAMPLER_PROMTIMECTD_ARGS(SKIP_COUNT, GET_ARG)
  SEXP lp = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(dim(iteration)));
  SET_VECTOR_ELT(out, nout, lp);
  SET_STRING_ELT(out_names, nout, Rf_mkChar("lp"));
#define DATA_COUNT(name) , INTEGER(name)
#define DATA_ARG(type, name, length) , chain_data<type>(name)
  run_chain_or_error(
      {CURESAMPLER_JOIN(CURESAMPLER_PROMTIMECTD_ARGS, DATA_COUNT, DATA_ARG)},
      LOGICAL(reference)[0] == TRUE, REAL(lp));
#undef COUNT_OUTPUT
#undef SKIP_COUNT
#undef GET_COUNT
#undef SKIP_ARG
#undef GET_ARG
#undef DATA_COUNT
#undef DATA_ARG
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  UNPROTECT(2);
  return out;
}

// .Call shim of normrnd_: one standard normal variate, no state bracket of
// its own (bracket it with rndstart and rndend, as a host would).
extern "C" SEXP normrnd_call(void) { return Rf_ScalarReal(normrnd_()); }

// .Call shim of the adaptive driver's Cholesky factor: of the square double
// matrix a, NULL when it is not positive definite or not finite.
extern "C" SEXP proposal_cholesky_call(SEXP a) {
  if (TYPEOF(a) != REALSXP || !Rf_isMatrix(a) || Rf_nrows(a) != Rf_ncols(a))
    Rf_error("'a' must be a square double matrix");
  const int n = Rf_nrows(a);
  SEXP l = PROTECT(Rf_allocMatrix(REALSXP, n, n));
  const bool ok = curesampler::proposal_cholesky(REAL(a), n, REAL(l));
  UNPROTECT(1);
  return ok ? l : R_NilValue;
}

// .Call shim of the coordinates of the adaptive driver with a frailty
// (coordinates.h): of the sampled vector x (a double vector), its
// coordinates, or with `inverse` the parameters of coordinates x. `places`
// holds the number of sampled spline coefficients (first in x), then, from
// 0, the offset of beta in x, its length, the places of frailty1 and
// frailty2 and the intercept's place within beta; `reference` the reference
// pattern (nbeta doubles).
extern "C" SEXP coordinates_call(SEXP x, SEXP places, SEXP reference,
                                 SEXP inverse) {
  if (TYPEOF(x) != REALSXP || TYPEOF(places) != INTSXP ||
      XLENGTH(places) != 6 || TYPEOF(reference) != REALSXP ||
      TYPEOF(inverse) != LGLSXP || XLENGTH(inverse) != 1)
    Rf_error("coordinates: x, places (6 integers), reference and inverse "
             "must be double, integer, double and logical");
  const int* p = INTEGER(places);
  const R_xlen_t n = XLENGTH(x);
  if (p[0] < 0 || p[0] > p[1] || p[1] < 0 || p[2] < 1 || p[1] + p[2] > n ||
      p[3] < 0 || p[3] >= n || p[4] < 0 || p[4] >= n || p[5] < 0 ||
      p[5] >= p[2] || XLENGTH(reference) != p[2])
    Rf_error("coordinates: the places lie outside x or the reference");
  const curesampler::coordinate_map m{{0, p[0]}, {p[1], p[2]}, p[3], p[4],
                                      REAL(reference), p[5]};
  SEXP out = PROTECT(Rf_duplicate(x));
  if (LOGICAL(inverse)[0] == TRUE) {
    curesampler::to_parameters(m, REAL(x), REAL(out), REAL(out) + p[1],
                               REAL(out) + p[3]);
  } else {
    curesampler::to_coordinates(m, REAL(out));
  }
  UNPROTECT(1);
  return out;
}

// The adaptive driver over R lists: the layout list, the chain state and
// the settings, each element of the lists of adaptive_args.h of the R type
// and length the list gives it; what their values may be is run_adaptive's
// to check.
namespace {

// The R vector that holds each C type of the lists, and how many of its
// elements hold one value: R has no 64-bit integer, so a word of the
// stream travels as two integers.
template <class T>
struct r_type;
template <>
struct r_type<int> {
  static constexpr SEXPTYPE sexptype = INTSXP;
  static constexpr int per = 1;
  static int* data(SEXP v) { return INTEGER(v); }
};
template <>
struct r_type<double> {
  static constexpr SEXPTYPE sexptype = REALSXP;
  static constexpr int per = 1;
  static double* data(SEXP v) { return REAL(v); }
};
template <>
struct r_type<bool> {
  static constexpr SEXPTYPE sexptype = LGLSXP;
  static constexpr int per = 1;
};
template <>
struct r_type<std::uint64_t> {
  static constexpr SEXPTYPE sexptype = INTSXP;
  static constexpr int per = 2;
};
template <class T>
using r_type_of = r_type<typename std::remove_const<T>::type>;

// One value of the settings list; R's NA has no value of the C type.
template <class T>
T setting(SEXP list, const char* name);
template <>
int setting<int>(SEXP list, const char* name) {
  const int v = INTEGER(typed_element(list, name, "settings list", INTSXP, 1))[0];
  if (v == NA_INTEGER) Rf_error("setting '%s' must not be NA", name);
  return v;
}
template <>
double setting<double>(SEXP list, const char* name) {
  return REAL(typed_element(list, name, "settings list", REALSXP, 1))[0];
}
template <>
bool setting<bool>(SEXP list, const char* name) {
  const int v = LOGICAL(typed_element(list, name, "settings list", LGLSXP, 1))[0];
  if (v == NA_LOGICAL) Rf_error("setting '%s' must be TRUE or FALSE", name);
  return v != 0;
}

// The stream's words, copied out of the state list and back after the run
// (the R vector is integers); `out` the vector they go back to.
struct stream_copy {
  std::uint64_t words[curesampler::adaptive_stream_words];
  SEXP seed = nullptr;
  SEXP out = nullptr;
};

// Points field at element `name` of the list: `length` values of the
// field's type.
template <class T>
void bind(T*& field, SEXP list, const char* name, const char* what,
          double length, stream_copy*) {
  field = r_type_of<T>::data(
      typed_element(list, name, what, r_type_of<T>::sexptype, length));
}

// The stream: empty before the first sweep, when it starts from the state's
// seed into a fresh element of the list.
void bind(std::uint64_t*& field, SEXP list, const char* name, const char* what,
          double length, stream_copy* c) {
  static_assert(sizeof c->words == 2 * curesampler::adaptive_stream_words *
                                       sizeof(int), "two integers a word");
  SEXP v = element(list, name, what);
  if (length != curesampler::adaptive_stream_words ||
      !((TYPEOF(v) == INTSXP && XLENGTH(v) == 2 * length) || XLENGTH(v) == 0))
    Rf_error("'%s' of the %s must be %.0f integers or empty", name, what,
             2 * length);
  if (XLENGTH(v) == 0) {
    unifseed_(INTEGER(c->seed));
    curesampler::own_stream_get(c->words);
    // Held by the list from here on.
    v = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(2 * length));
    r_lists::set_element(list, name, v);
  } else {
    std::memcpy(c->words, INTEGER(v), sizeof c->words);
  }
  c->out = v;
  field = c->words;
}

}  // namespace

// Runs settings$sweeps sweeps of the adaptive driver from `state` and
// returns list(state, draws, lp): the state after the last sweep (each
// element a fresh copy), the kept draws (one row each, the chain's columns)
// and their log-posterior values. A state whose stream is empty starts the
// library's uniform stream from its seed.
extern "C" SEXP adaptive_call(SEXP layout, SEXP state, SEXP settings) {
  const curesampler::cure_data d = r_lists::layout_of(layout);
  // The scalars first, since the arrays' lengths are read from them.
  curesampler::adaptive_settings s{};
#define SCALAR_(type, name) s.name = setting<type>(settings, #name);
#define SKIP_SCALAR_(type, name)
#define SKIP_ARRAY_(type, name, length)
  CURESAMPLER_ADAPTIVE_SETTINGS(SCALAR_, SKIP_ARRAY_)
  const curesampler::adaptive_lengths n =
      curesampler::adaptive_lengths_of(d, s.n_splines_estimate, s.nridge);
#define SETTING_ARRAY_(type, name, length) \
  bind(s.name, settings, #name, "settings list", n.settings.name, nullptr);
  CURESAMPLER_ADAPTIVE_SETTINGS(SKIP_SCALAR_, SETTING_ARRAY_)

  SEXP out_state = PROTECT(Rf_duplicate(state));
  curesampler::adaptive_state st{};
  stream_copy stream;
#define LIST_ONLY_(type, name, length)                                \
  SEXP name = typed_element(out_state, #name, "chain state",          \
                            r_type_of<type>::sexptype,                \
                            n.state.name * r_type_of<type>::per);
  CURESAMPLER_ADAPTIVE_STATE(SKIP_ARRAY_, LIST_ONLY_)
  stream.seed = seed;
#define STATE_ARRAY_(type, name, length) \
  bind(st.name, out_state, #name, "chain state", n.state.name, &stream);
  CURESAMPLER_ADAPTIVE_STATE(STATE_ARRAY_, SKIP_ARRAY_)
#undef SCALAR_
#undef SKIP_SCALAR_
#undef SKIP_ARRAY_
#undef SETTING_ARRAY_
#undef LIST_ONLY_
#undef STATE_ARRAY_

  const std::size_t kept = curesampler::adaptive_kept(s, *st.sweep);
  if (kept > static_cast<std::size_t>(INT_MAX))
    Rf_error("adaptive: %zu kept draws are more than a matrix can hold", kept);
  const int ncol = curesampler::parameter_layout(d).columns();
  SEXP draws =
      PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(kept), ncol));
  SEXP lp = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(kept)));
  curesampler::adaptive_output out{REAL(draws), REAL(lp), kept};
  char msg[256] = "";
  SEXP jump = nullptr;
  const bool refused = refused_by(
      [&](r_services& svc, char* m, std::size_t n) {
        return curesampler::run_adaptive(d, s, st, out, svc, m, n);
      },
      &jump, msg, sizeof msg);
  if (jump) {
    UNPROTECT(3);
    R_ContinueUnwind(jump);
  }
  if (refused || msg[0] != '\0') {
    UNPROTECT(3);
    Rf_error("adaptive: %s", msg);
  }
  std::memcpy(INTEGER(stream.out), stream.words, sizeof stream.words);
  SEXP res = r_lists::named_list(
      {{"state", out_state}, {"draws", draws}, {"lp", lp}});
  UNPROTECT(3);
  return res;
}

namespace {

// One of the tables adaptive_lists_call returns: a row per list element.
struct list_table {
  SEXP names, types, lengths;
  R_xlen_t row = 0;
  explicit list_table(R_xlen_t rows)
      : names(PROTECT(Rf_allocVector(STRSXP, rows))),
        types(PROTECT(Rf_allocVector(STRSXP, rows))),
        lengths(PROTECT(Rf_allocVector(REALSXP, rows))) {}
  void add(const char* name, SEXPTYPE type, double length) {
    SET_STRING_ELT(names, row, Rf_mkChar(name));
    SET_STRING_ELT(types, row, Rf_mkChar(Rf_type2char(type)));
    REAL(lengths)[row] = length;
    ++row;
  }
  // The table as list(name, type, length); releases its three vectors.
  SEXP done() {
    SEXP res = r_lists::named_list(
        {{"name", names}, {"type", types}, {"length", lengths}});
    UNPROTECT(3);
    return res;
  }
};

// list(name, offset, length) of the parts, a row each; offsets from 0, and
// offsets and lengths NA when not `sized`.
SEXP part_table(const curesampler::part_span* parts, int n, bool sized) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP offsets = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP lengths = PROTECT(Rf_allocVector(INTSXP, n));
  for (int k = 0; k < n; ++k) {
    SET_STRING_ELT(names, k, Rf_mkChar(parts[k].name));
    INTEGER(offsets)[k] = sized ? parts[k].offset : NA_INTEGER;
    INTEGER(lengths)[k] = sized ? parts[k].size : NA_INTEGER;
  }
  SEXP res = r_lists::named_list(
      {{"name", names}, {"offset", offsets}, {"length", lengths}});
  UNPROTECT(3);
  return res;
}

int one_int(SEXP v, const char* name) {
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] == NA_INTEGER)
    Rf_error("'%s' must be one integer", name);
  return INTEGER(v)[0];
}

}  // namespace

// The adaptive driver's two lists as R holds them, and the order of the
// parameters: list(settings, state, max_threads, chain, sampled). settings
// and state are each list(name, type, length), a row per element in the
// order of adaptive_args.h: its name, the name of its R type and its R
// length for the layout list `layout` with n_splines_estimate and nridge
// (NA when `layout` is NULL). max_threads is the most threads a run may
// have. chain and sampled are each list(name, offset, length), a row per
// part of the chain's columns and of the sampled vector in order
// (parameter_layout), offsets from 0 (NA, as the lengths, without a
// layout).
extern "C" SEXP adaptive_lists_call(SEXP layout, SEXP n_splines_estimate,
                                    SEXP nridge) {
  curesampler::adaptive_lengths n{};
  const bool sized = layout != R_NilValue;
  curesampler::cure_data d{};
  int nse = 0;
  if (sized) {
    d = r_lists::layout_of(layout);
    nse = one_int(n_splines_estimate, "n_splines_estimate");
    n = curesampler::adaptive_lengths_of(d, nse, one_int(nridge, "nridge"));
  }
  const curesampler::parameter_layout parts(d, nse);
  auto len = [&](double v, int per) { return sized ? v * per : NA_REAL; };
#define COUNT_SCALAR_(type, name) +1
#define COUNT_ARRAY_(type, name, length) +1
#define SETTING_SCALAR_(type, name) \
  settings.add(#name, r_type_of<type>::sexptype, len(1, 1));
#define SETTING_ARRAY_(type, name, length)          \
  settings.add(#name, r_type_of<type>::sexptype,    \
               len(n.settings.name, r_type_of<type>::per));
#define STATE_ARRAY_(type, name, length)            \
  state.add(#name, r_type_of<type>::sexptype,       \
            len(n.state.name, r_type_of<type>::per));
  list_table settings(
      0 CURESAMPLER_ADAPTIVE_SETTINGS(COUNT_SCALAR_, COUNT_ARRAY_));
  CURESAMPLER_ADAPTIVE_SETTINGS(SETTING_SCALAR_, SETTING_ARRAY_)
  SEXP settings_list = PROTECT(settings.done());
  list_table state(0 CURESAMPLER_ADAPTIVE_STATE(COUNT_ARRAY_, COUNT_ARRAY_));
  CURESAMPLER_ADAPTIVE_STATE(STATE_ARRAY_, STATE_ARRAY_)
  SEXP state_list = PROTECT(state.done());
#undef COUNT_SCALAR_
#undef COUNT_ARRAY_
#undef SETTING_SCALAR_
#undef SETTING_ARRAY_
#undef STATE_ARRAY_
  SEXP max_threads =
      PROTECT(Rf_ScalarInteger(curesampler::adaptive_max_threads));
  SEXP chain = PROTECT(
      part_table(parts.chain_parts(), curesampler::chain_nparts, sized));
  SEXP sampled = PROTECT(
      part_table(parts.sampled_parts(), curesampler::sampled_nparts, sized));
  SEXP res = r_lists::named_list({{"settings", settings_list},
                                  {"state", state_list},
                                  {"max_threads", max_threads},
                                  {"chain", chain},
                                  {"sampled", sampled}});
  UNPROTECT(5);
  return res;
}
