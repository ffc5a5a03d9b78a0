// The order of the parameters, for everything that writes or reads them in
// a row: the columns of a kept draw (the chain's columns) and the entries
// of the vector of sampled parameters, each a run of parts laid end to end.
// The R code reads both from here (adaptive_lists_call) and its tests hold
// its own orders to them.
#ifndef CURESAMPLER_PARAMETER_LAYOUT_H
#define CURESAMPLER_PARAMETER_LAYOUT_H

#include <cstddef>
#include <vector>

#include "curesampler.h"

namespace curesampler {

// One part: its name, its first entry (from 0) and its number of entries.
struct part_span {
  const char* name;
  int offset;
  int size;
};

// The parts of a chain's columns, in order.
enum class chain_part : int {
  phi_bd,
  pen_bd,
  delta_bd,
  beta,
  lambda,
  frailty1,
  frailty2
};
constexpr int chain_nparts = 7;

// The parts of the sampled vector, in order: the samplers' blocks.
enum class sampled_part : int { phi_bd, beta, lambda, frailty1, frailty2 };
constexpr int sampled_nparts = 5;

// Without a frailty, frailty1 and frailty2 are held at 0: they are neither
// columns nor sampled, and their parts are empty (at the end). Only the
// first n_splines_estimate spline coefficients are sampled (none when
// negative); the columns do not depend on it.
class parameter_layout {
 public:
  explicit parameter_layout(const cure_data& d, int n_splines_estimate = 0) {
    const int nf = d.frailty ? 1 : 0;
    const int nse = n_splines_estimate > 0 ? n_splines_estimate : 0;
    const part_span chain[chain_nparts] = {
        {"phi_bd", 0, d.nsplines_bd}, {"pen_bd", 0, 1},
        {"delta_bd", 0, 1},           {"beta", 0, d.nbeta},
        {"lambda", 0, d.nlambda},     {"frailty1", 0, nf},
        {"frailty2", 0, nf}};
    const part_span sampled[sampled_nparts] = {{"phi_bd", 0, nse},
                                               {"beta", 0, d.nbeta},
                                               {"lambda", 0, d.nlambda},
                                               {"frailty1", 0, nf},
                                               {"frailty2", 0, nf}};
    columns_ = end_to_end(chain, chain_, chain_nparts);
    dim_ = end_to_end(sampled, sampled_, sampled_nparts);
  }

  const part_span& operator[](chain_part p) const {
    return chain_[static_cast<int>(p)];
  }
  const part_span& operator[](sampled_part p) const {
    return sampled_[static_cast<int>(p)];
  }
  const part_span* chain_parts() const { return chain_; }
  const part_span* sampled_parts() const { return sampled_; }
  // The number of columns and of sampled parameters.
  int columns() const { return columns_; }
  int dim() const { return dim_; }

 private:
  // The parts `from` laid end to end into `to`; returns their total length.
  static int end_to_end(const part_span* from, part_span* to, int n) {
    int at = 0;
    for (int k = 0; k < n; ++k) {
      to[k] = {from[k].name, at, from[k].size};
      at += from[k].size;
    }
    return at;
  }
  part_span chain_[chain_nparts];
  part_span sampled_[sampled_nparts];
  int columns_ = 0, dim_ = 0;
};

// Row r of a column-major matrix of n rows in the chain's columns, read into
// a state: a frailty parameter without a column is held at 0.
class draw_row {
 public:
  explicit draw_row(const cure_data& d)
      : layout_(d), phi_(d.nsplines_bd), beta_(d.nbeta), lambda_(d.nlambda) {}
  cure_state read(const double* m, std::size_t n, std::size_t r) {
    double pen = 0.0, f1 = 0.0, f2 = 0.0;
    part(chain_part::phi_bd, m, n, r, phi_.data());
    part(chain_part::pen_bd, m, n, r, &pen);
    part(chain_part::beta, m, n, r, beta_.data());
    part(chain_part::lambda, m, n, r, lambda_.data());
    part(chain_part::frailty1, m, n, r, &f1);
    part(chain_part::frailty2, m, n, r, &f2);
    return cure_state{phi_.data(), pen, f1, f2, beta_.data(), lambda_.data()};
  }
  // Part p of row r into v.
  void part(chain_part p, const double* m, std::size_t n, std::size_t r,
            double* v) const {
    const part_span& c = layout_[p];
    for (int k = 0; k < c.size; ++k)
      v[k] = m[r + static_cast<std::size_t>(c.offset + k) * n];
  }
  // v into part p of row r.
  void put(chain_part p, double* m, std::size_t n, std::size_t r,
           const double* v) const {
    const part_span& c = layout_[p];
    for (int k = 0; k < c.size; ++k)
      m[r + static_cast<std::size_t>(c.offset + k) * n] = v[k];
  }

 private:
  parameter_layout layout_;
  std::vector<double> phi_, beta_, lambda_;
};

}  // namespace curesampler

#endif
