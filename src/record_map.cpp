// The record map of the block-wise evaluation.
#include "fp_contract.h"

#include "record_map.h"

#include "model.h"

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

}  // namespace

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
  return nonzero_rows(d.sb_bd, nc, ns, np,
                      [this](std::size_t i) { return last_cox(i); },
                      last_rows) &&
         nonzero_rows(d.sbm_bd, nb, nb, np, [](std::size_t b) { return b; },
                      bin_rows);
}

}  // namespace curesampler
