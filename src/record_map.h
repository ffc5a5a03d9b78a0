// The fixed structure of a data layout as the block-wise evaluation walks
// it: where each theta record and subject ends among the records, the
// events and cured records at the subjects' ends, and the non-zero entries
// of the spline bases' rows that it reads.
#ifndef CURESAMPLER_RECORD_MAP_H
#define CURESAMPLER_RECORD_MAP_H

#include <cstddef>
#include <vector>

#include "curesampler.h"

namespace curesampler {
namespace blockwise {

// Rows of a column-major matrix as their non-zero entries: row i's at
// ptr[i]..ptr[i + 1] - 1 of col and val, in column order. For coefficients
// that are all finite, where a zero entry adds an exact zero to a linear
// predictor, its dot product is the dense one's to the bit.
struct sparse_rows {
  std::vector<int> ptr, col;
  std::vector<double> val;
  // Row i times coef, its terms added in column order from +0.
  double dot(std::size_t i, const double* coef) const {
    double eta = 0.0;
    for (int p = ptr[i]; p < ptr[i + 1]; ++p) eta += val[p] * coef[col[p]];
    return eta;
  }
};

// The same rows padded to one width and stored slot by slot: slot s of row
// i at [s * n + i], the row's non-zero entries in column order and then
// zeros against column 0. For finite coefficients a padded zero adds an
// exact zero to a sum that started from +0 and so can be -0 never: each
// row's product is dot()'s to the bit, sign of zero included. Runs of rows
// with the same columns (the bins of one knot interval) share their
// coefficients, which a pass over the run loads once.
struct padded_rows {
  std::size_t n = 0, width = 0;
  std::vector<int> col;
  std::vector<double> val;
  std::vector<std::size_t> run_start;  // the runs' first rows, then n
  // out[i] = row i times coef, i < n.
  void dots(const double* coef, double* out) const;
};

// Subjects s0..s1-1, their theta records t0..t1-1 and Cox records k0..k1-1.
struct chunk {
  std::size_t s0, s1, t0, t1, k0, k1;
};

// The fixed structure of the layout, found once by build().
struct record_map {
  explicit record_map(const cure_data& data) : d(data) {}
  bool build() noexcept;
  const cure_data& d;
  std::vector<int> theta_end;      // one past the last Cox record of theta record t
  std::vector<int> subject_theta;  // one past the last theta record of subject i
  std::vector<double> event_last;  // event at each subject's last record
  // Theta records beyond the cure threshold.
  std::vector<unsigned char> cured;
  // The rows of sb_bd at the subjects' last records, and those of sbm_bd,
  // the bins', all taken in one pass.
  sparse_rows last_rows;
  padded_rows bin_rows;
  // Subject i's last theta record and last Cox record.
  std::size_t last_theta(std::size_t i) const {
    return static_cast<std::size_t>(subject_theta[i]) - 1;
  }
  std::size_t last_cox(std::size_t i) const {
    return static_cast<std::size_t>(theta_end[last_theta(i)]) - 1;
  }
};

}  // namespace blockwise
}  // namespace curesampler

#endif
