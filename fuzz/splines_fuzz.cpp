// Arbitrary sizes, intervals and points for the B-spline basis and the
// grid. Outputs are exactly as long as the sizes demand; arguments the
// routines refuse must leave the output untouched.
#include "../src/fp_contract.h"

#include <cstdio>
#include <cstdlib>

#include "../src/curesampler.h"
#include "fuzz_input.h"

namespace {

const double sentinel = -12345.6789;

void untouched(const double* a, long long n, const char* what) {
  for (long long i = 0; i < n; ++i) {
    if (!fuzzin::same(a[i], sentinel)) {
      std::fprintf(stderr, "%s wrote entry %lld of a refused call\n", what, i);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  using fuzzin::dim;
  if (in.ConsumeBool()) {
    const int nx = fuzzin::count(in, 48);
    const int ndx = fuzzin::count(in, 400);
    double xl = fuzzin::awkward_double(in);
    double xr = in.ConsumeBool() ? xl + fuzzin::awkward_double(in)
                                 : fuzzin::awkward_double(in);
    auto x = fuzzin::doubles(in, dim(nx));
    // Points inside the interval are the common case for a host.
    for (int i = 0; i < nx; ++i)
      if (in.ConsumeBool()) x[i] = xl + (xr - xl) * in.ConsumeProbability<double>();
    const long long len = dim(nx) * dim(ndx + 3 > 0 ? ndx + 3 : 0);
    auto b = fuzzin::exact<double>(len);
    for (long long i = 0; i < len; ++i) b[i] = sentinel;
    cubicbsplines_(x.get(), &nx, &xl, &xr, &ndx, b.get());
    if (nx <= 0 || ndx < 1 || !(xr > xl)) untouched(b.get(), len, "cubicbsplines");
  } else {
    const int n = fuzzin::count(in, 1000);
    const double xl = fuzzin::awkward_double(in);
    const double xr = fuzzin::awkward_double(in);
    auto res = fuzzin::exact<double>(dim(n));
    for (int i = 0; i < n; ++i) res[i] = sentinel;
    seq_(&xl, &xr, &n, res.get());
    if (n >= 1 && !fuzzin::same(res[0], xl)) {
      std::fprintf(stderr, "seq: res(1) is not xl\n");
      std::abort();
    }
  }
  return 0;
}
