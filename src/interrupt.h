// How often the long loops look for a user interrupt: about once per few
// million records processed, whatever the size of the data. The check draws
// nothing, so the cadence leaves the draws alone.
#ifndef CURESAMPLER_INTERRUPT_H
#define CURESAMPLER_INTERRUPT_H

#include <cstddef>

#include "curesampler.h"

namespace curesampler {

// Records processed between two checks.
constexpr std::size_t interrupt_records = std::size_t{1} << 22;

// The steps between two checks of a loop whose every step evaluates the
// log-posterior `evaluations` times (at least 1): each evaluation passes
// over the Cox records, the baseline's bins and the theta records.
inline std::size_t interrupt_every(const cure_data& d,
                                   std::size_t evaluations) {
  const std::size_t records =
      static_cast<std::size_t>(d.number_of_record_cox) + d.nbins +
      d.number_of_record_theta + 1;
  const std::size_t every = interrupt_records / (evaluations * records);
  return every < 1 ? 1 : every;
}

}  // namespace curesampler

#endif
