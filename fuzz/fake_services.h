// A generator of the harness's own in place of R's, for the chain drivers'
// fuzz targets.
#ifndef CURESAMPLER_FAKE_SERVICES_H
#define CURESAMPLER_FAKE_SERVICES_H

#include <cstdint>

#include "../src/services.h"

namespace {

// What a service throws to stop the chain, as R's jumps do.
struct stopped {};

// Normal and gamma draws from splitmix64, now and then one of the awkward
// values; the n-th use of a service (n = stop_at, 0 never) throws.
class fake_services final : public curesampler::chain_services {
 public:
  fake_services(std::uint64_t seed, unsigned awkward_mask, long stop_at)
      : state_(seed), awkward_mask_(awkward_mask), stop_at_(stop_at) {}
  void normals(int n, double* x) override {
    use();
    for (int i = 0; i < n; ++i) x[i] = normal();
  }
  double gamma(double shape, double rate) override {
    use();
    if (!(shape > 0) || !(rate > 0)) return 0.0 / 0.0;  // as R's rgamma
    const double u = uniform();
    if (awkward()) return pick();
    return (shape / rate) * (0.25 + 1.5 * u);
  }
  void check_interrupt() override { use(); }

 private:
  void use() {
    if (++uses_ == stop_at_) throw stopped{};
  }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool awkward() { return (next() & awkward_mask_) == awkward_mask_; }
  double pick() {
    static const double values[] = {0.0, -0.0, 1e300, -1e300, 1e-300,
                                    1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
    return values[next() % (sizeof values / sizeof values[0])];
  }
  double normal() {
    if (awkward()) return pick();
    // Sum of four uniforms, centred and scaled to unit variance.
    const double s = uniform() + uniform() + uniform() + uniform();
    return (s - 2.0) * 1.7320508075688772;
  }
  std::uint64_t state_;
  std::uint64_t awkward_mask_;
  long stop_at_;
  long uses_ = 0;
};

}  // namespace

#endif
