// Quantiles of each row of a matrix, for the credible intervals of
// predictions: one pass of selection per row and probability instead of a
// sort, each value as R's quantile() of type 7 forms it.
#include "fp_contract.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "curesampler.h"

namespace curesampler {

namespace {

// The order statistics l and l + 1 (0-based, ascending) of v[0..n), the
// second only when l + 1 < n. Near either end, a heap of the few values
// beyond them found in one pass; elsewhere a selection that reorders v.
void order_pair(double* v, std::size_t n, std::size_t l, double* lo,
                double* hi) {
  constexpr std::size_t near = 64;
  double heap[near];
  if (l + 2 <= near || n - l <= near) {
    const bool low = l + 2 <= near;
    // the m smallest (a max-heap) or the m largest (a min-heap)
    const std::size_t m = low ? std::min(l + 2, n) : n - l;
    auto before = [low](double a, double b) { return low ? a < b : a > b; };
    std::copy(v, v + m, heap);
    std::make_heap(heap, heap + m, before);
    for (std::size_t j = m; j < n; ++j) {
      if (before(v[j], heap[0])) {
        std::pop_heap(heap, heap + m, before);
        heap[m - 1] = v[j];
        std::push_heap(heap, heap + m, before);
      }
    }
    std::sort_heap(heap, heap + m, before);
    if (low) {
      *lo = heap[l];
      if (l + 1 < n) *hi = heap[l + 1];
    } else {
      // heap[0] is the largest; ascending index i is heap[n - 1 - i]
      *lo = heap[m - 1];
      if (l + 1 < n) *hi = heap[m - 2];
    }
    return;
  }
  std::nth_element(v, v + l, v + n);
  *lo = v[l];
  if (l + 1 < n) *hi = *std::min_element(v + l + 1, v + n);
}

}  // namespace

bool row_quantiles(const double* m, std::size_t nrow, std::size_t ncol,
                   const double* probs, std::size_t np, double* out) noexcept {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (ncol == 0) {
    for (std::size_t i = 0; i < nrow * np; ++i) out[i] = nan;
    return true;
  }
  // Rows are gathered a block at a time, so that each column's stretch of
  // the block is read in one go rather than one value per row.
  constexpr std::size_t block = 64;
  std::vector<double> rows;
  if (!take(rows, block * ncol)) return false;
  for (std::size_t i0 = 0; i0 < nrow; i0 += block) {
    const std::size_t nb = std::min(block, nrow - i0);
    for (std::size_t j = 0; j < ncol; ++j) {
      const double* col = m + i0 + j * nrow;
      for (std::size_t b = 0; b < nb; ++b) rows[b * ncol + j] = col[b];
    }
    for (std::size_t b = 0; b < nb; ++b) {
      double* v = rows.data() + b * ncol;
      double* end = v + ncol;
      const std::size_t i = i0 + b;
      if (std::any_of(v, end, [](double x) { return std::isnan(x); })) {
        for (std::size_t k = 0; k < np; ++k) out[i + k * nrow] = nan;
        continue;
      }
      for (std::size_t k = 0; k < np; ++k) {
        // index = 1 + (n - 1) p, lo = floor(index), hi = ceiling(index), as
        // R has them (1-based); the hi-th value is the least above lo.
        const double index = 1.0 + static_cast<double>(ncol - 1) * probs[k];
        const double lo = std::floor(index);
        const std::size_t l = static_cast<std::size_t>(lo) - 1;
        double q = 0.0, x_hi = 0.0;
        order_pair(v, ncol, l, &q, &x_hi);
        if (index > lo && l + 1 < ncol) {
          if (x_hi != q) {
            const double h = index - lo;
            q = (1 - h) * q + h * x_hi;
          }
        }
        out[i + k * nrow] = q;
      }
    }
  }
  return true;
}

}  // namespace curesampler
