// The record map of the block-wise evaluation.
#include "fp_contract.h"

#include "record_map.h"

#include <algorithm>

#include "model.h"
#include "vector_math.h"

namespace curesampler {

namespace {

// Rows row_of(0..n-1) of the column-major matrix a (lda rows, p columns)
// into out.
template <class row_fn>
bool nonzero_rows(const double* a, std::size_t lda, std::size_t n,
                  std::size_t p, row_fn&& row_of,
                  blockwise::sparse_rows& out) noexcept {
  std::size_t nnz = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j)
      if (a[row_of(i) + j * lda] != 0) ++nnz;
  if (!take(out.ptr, n + 1) || !take(out.col, nnz) || !take(out.val, nnz))
    return false;
  nnz = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.ptr[i] = static_cast<int>(nnz);
    for (std::size_t j = 0; j < p; ++j) {
      const double v = a[row_of(i) + j * lda];
      if (v != 0) {
        out.col[nnz] = static_cast<int>(j);
        out.val[nnz++] = v;
      }
    }
  }
  out.ptr[n] = static_cast<int>(nnz);
  return true;
}

// sparse rows padded to their widest.
bool padded_of(const blockwise::sparse_rows& s, std::size_t n,
               blockwise::padded_rows& out) noexcept {
  std::size_t width = 0;
  for (std::size_t i = 0; i < n; ++i)
    width = std::max(width, static_cast<std::size_t>(s.ptr[i + 1] - s.ptr[i]));
  if (!take(out.col, width * n) || !take(out.val, width * n)) return false;
  out.n = n;
  out.width = width;
  std::fill(out.col.begin(), out.col.end(), 0);
  std::fill(out.val.begin(), out.val.end(), 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (int p = s.ptr[i]; p < s.ptr[i + 1]; ++p) {
      const std::size_t slot = static_cast<std::size_t>(p - s.ptr[i]);
      out.col[slot * n + i] = s.col[p];
      out.val[slot * n + i] = s.val[p];
    }
  auto same_columns = [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < width; ++k)
      if (out.col[k * n + a] != out.col[k * n + b]) return false;
    return true;
  };
  std::size_t nrun = n == 0 ? 0 : 1;
  for (std::size_t i = 1; i < n; ++i)
    if (!same_columns(i - 1, i)) ++nrun;
  if (!take(out.run_start, nrun + 1)) return false;
  nrun = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (i == 0 || !same_columns(i - 1, i)) out.run_start[nrun++] = i;
  out.run_start[nrun] = n;
  return true;
}

}  // namespace

// Four rows of a run at a time, each lane adding its row's terms in slot
// order; a run's last rows one by one, in the same order, and so every row
// of a basis wider than a cubic spline's needs (whose run coefficients
// would not fit the stack's few).
CURESAMPLER_CLONES
void blockwise::padded_rows::dots(const double* coef, double* out) const {
  namespace v = vmath;
  constexpr std::size_t max_width = 8;
  double c[max_width];
  const std::size_t nrun = run_start.empty() ? 0 : run_start.size() - 1;
  for (std::size_t r = 0; r < nrun; ++r) {
    const std::size_t i0 = run_start[r], i1 = run_start[r + 1];
    std::size_t i = i0;
    if (width <= max_width) {
      for (std::size_t s = 0; s < width; ++s) c[s] = coef[col[s * n + i0]];
      for (; i + v::lanes <= i1; i += v::lanes) {
        v::vd eta = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t s = 0; s < width; ++s) {
          v::vd a;
          v::load(a, val.data() + s * n + i);
          eta = eta + a * c[s];
        }
        v::store(out + i, eta);
      }
    }
    for (; i < i1; ++i) {
      double eta = 0.0;
      for (std::size_t s = 0; s < width; ++s)
        eta += val[s * n + i] * coef[col[s * n + i]];
      out[i] = eta;
    }
  }
}

bool blockwise::record_map::build() noexcept {
  const std::size_t nc = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d.number_of_record_theta);
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  if (!take(theta_end, nt) || !take(subject_theta, ns) ||
      !take(event_last, ns) || !take(cured, nt))
    return false;

  // The theta records and subjects as the walk over the records finds them
  // (the layout has passed check_layout, so they tile the records in order).
  const continues_theta_record in_record{d.begin, nc};
  std::size_t k = 0, t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t subject_end =
        k + static_cast<std::size_t>(d.number_of_measurement_psubject[i]);
    while (k < subject_end) {
      ++k;
      while (in_record(k)) ++k;
      cured[t] = cured_record(d, k - 1);
      theta_end[t++] = static_cast<int>(k);
    }
    subject_theta[i] = static_cast<int>(t);
    event_last[i] = d.event[k - 1];
  }

  // A cubic B-spline basis has four non-zero columns in a row.
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  sparse_rows bins;
  return nonzero_rows(d.sb_bd, nc, ns, np,
                      [this](std::size_t i) { return last_cox(i); },
                      last_rows) &&
         nonzero_rows(d.sbm_bd, nb, nb, np, [](std::size_t b) { return b; },
                      bins) &&
         padded_of(bins, nb, bin_rows);
}

}  // namespace curesampler
