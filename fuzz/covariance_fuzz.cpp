// Arbitrary shapes and data for the sample covariance, and for the
// Cholesky factor and the inverse that consume such matrices.
#include "../src/fp_contract.h"

#include <cstdio>
#include <cstdlib>

#include "../src/curesampler.h"
#include "fuzz_input.h"

// The bytes first pick one routine per input: the covariance branch returns early, while the other
// two share one square matrix. Buffers are exactly as long as the counts demand, so
// AddressSanitizer sees overruns, and a few properties of the results are checked on top.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  using fuzzin::dim;
  using fuzzin::fail;
  const int which = in.ConsumeIntegralInRange<int>(0, 2);
  if (which == 0) {
    const int nrow = fuzzin::count(in, 24);
    const int ncol = fuzzin::count(in, 48);
    auto d = fuzzin::doubles(in, dim(nrow) * dim(ncol));
    const long long len = dim(nrow) * dim(nrow);
    auto res = fuzzin::exact<double>(len);
    covariance_(&nrow, &ncol, d.get(), res.get());
    const std::size_t r = static_cast<std::size_t>(dim(nrow));
    // Two NaNs match whatever their payloads, but 0.0 against -0.0 fails. With r = 3 the compared
    // elements are 1 and 3, 2 and 6, 5 and 7.
    for (std::size_t k = 0; k < r; ++k)
      for (std::size_t l = 0; l < k; ++l)
        if (!fuzzin::same(res[k + l * r], res[l + k * r]))
          fail("covariance: the result is not exactly symmetric");
    return 0;
  }
  const int n = fuzzin::count(in, 12);
  const long long len = dim(n) * dim(n);
  auto a = fuzzin::doubles(in, len);
  if (in.ConsumeBool()) {
    // Mostly positive definite: a = m m' + I from the bytes.
    const std::size_t nn = static_cast<std::size_t>(dim(n));
    auto m = fuzzin::exact<double>(len);
    // The products below read m while a is overwritten, so they need this copy.
    for (long long i = 0; i < len; ++i) m[i] = a[i];
    for (std::size_t i = 0; i < nn; ++i)
      for (std::size_t j = 0; j < nn; ++j) {
        // Awkward entries still get through: 1e300 squared overflows to infinity.
        double s = i == j ? 1.0 : 0.0;
        for (std::size_t k = 0; k < nn; ++k) s += m[i + k * nn] * m[j + k * nn];
        a[i + j * nn] = s;
      }
  }
  auto res = fuzzin::exact<double>(len);
  if (which == 1) {
    cholesky_(res.get(), &n, a.get());
    const std::size_t nn = static_cast<std::size_t>(dim(n));
    // Checked even when a cannot be factored; signbit catches -0.0, which compares equal to 0.0.
    for (std::size_t j = 1; j < nn; ++j)
      for (std::size_t i = 0; i < j; ++i)
        if (res[i + j * nn] != 0.0 || std::signbit(res[i + j * nn]))
          fail("cholesky: the strict upper triangle is not cleared");
  } else {
    // A start value other than -100, so an info left unset fails the check.
    int info = 12345;
    inverse_(res.get(), &n, a.get(), &info);
    if (n < 1 && info != -100) fail("inverse: n < 1 must give info = -100");
  }
  return 0;
}
