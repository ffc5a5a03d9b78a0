// Arbitrary orders and sizes for the difference penalty and the binomial
// row. nknots and degree are drawn so that their sum is small while each
// may be anything an int holds, negative included.
#include "../src/fp_contract.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "../src/curesampler.h"
#include "fuzz_input.h"

// One flag from the input picks the routine under test: the binomial row when true, the penalty
// matrix otherwise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  using fuzzin::dim;
  using fuzzin::fail;
  const double sentinel = -12345.6789;
  if (in.ConsumeBool()) {
    const int order = fuzzin::count(in, 300);
    // A row of order k has k + 1 entries, res[0] to res[k], so order 4 needs five; a negative
    // order gets no extra one.
    auto res = fuzzin::exact<double>(dim(order) + (order >= 0 ? 1 : 0));
    coefbin_(&order, res.get());
    if (order >= 1 && (res[0] != 1.0 || res[order] != 1.0))
      fail("coefbin: the row does not start and end with 1");
    return 0;
  }
  const long long n = in.ConsumeIntegralInRange<long long>(-3, 120);
  const int nknots = in.ConsumeBool() ? in.ConsumeIntegral<int>()
                                      : in.ConsumeIntegralInRange<int>(-3, 120);
  // The sum n is drawn first and degree derived from it, in long long because the difference can
  // leave int: n = 5 with nknots = INT_MIN gives 2147483653, which is dropped below.
  const long long deg = n - nknots;
  if (deg < INT_MIN || deg > INT_MAX) return 0;
  const int degree = static_cast<int>(deg);
  int order;
  // Draws 2 and 3 both reach the default, whose upper bound of 130 exceeds the largest n, 120, so
  // ordinary orders also cover order >= n.
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: order = INT_MAX; break;
    case 1: order = INT_MIN; break;
    default: order = in.ConsumeIntegralInRange<int>(-2, 130);
  }
  const long long len = dim(static_cast<int>(n)) * dim(static_cast<int>(n));
  auto res = fuzzin::exact<double>(len);
  for (long long i = 0; i < len; ++i) res[i] = sentinel;
  penmat_(&nknots, &degree, &order, res.get());
  if (n <= 0 || order < 1) {
    for (long long i = 0; i < len; ++i)
      if (res[i] != sentinel) fail("penmat wrote into a refused call");
    return 0;
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  for (std::size_t p = 0; p < nn; ++p) {
    for (std::size_t q = 0; q < nn; ++q) {
      if (!fuzzin::same(res[p + q * nn], res[q + p * nn]))
        fail("penmat: the matrix is not symmetric");
      // Each differencing shortens a vector by one, so n values have no differences of order n
      // left to penalise.
      if (order >= n && res[p + q * nn] != 0.0)
        fail("penmat: order >= n must give the zero matrix");
    }
  }
  return 0;
}
