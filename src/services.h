// What a chain driver asks of the program that runs it: draws from the
// host's random number generator and a check for a request to stop. The R
// package implements it over R's generator (chain_shims.cpp); a test harness
// over a generator of its own, so that the drivers build and run without R.
#ifndef CURESAMPLER_SERVICES_H
#define CURESAMPLER_SERVICES_H

namespace curesampler {

// A member may throw to stop the chain (an interrupt, an error of the
// host): the driver holds its working storage in objects that release it as
// the exception passes, and whoever called the driver catches it.
class chain_services {
 public:
  // x(1..n) = standard normal draws, in index order (n <= 0: none, but the
  // call still counts as one use of the generator).
  virtual void normals(int n, double* x) = 0;
  // One gamma draw of the given shape and rate (scale 1 / rate).
  virtual double gamma(double shape, double rate) = 0;
  // Throws when the host asks the chain to stop.
  virtual void check_interrupt() = 0;
  // The draws between begin_draws() and end_draws() may share one load and
  // save of the generator's state instead of one per call; they are the
  // same draws either way. No interrupt check in between.
  virtual void begin_draws() {}
  virtual void end_draws() {}

 protected:
  ~chain_services() = default;
};

}  // namespace curesampler

#endif
