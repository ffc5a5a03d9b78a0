# Small data sets and a short fit shared by the front-end tests.
frontend_rows <- function() {
  # Subject 1: two theta records, the first split at t = 1; subject 2 one row.
  data.frame(id = c(1, 1, 1, 2), start = c(0, 1, 0, 0),
             stop = c(1, 2.5, 2, 4), event = c(0, 0, 1, 0),
             z = c(0, 1, 0, 1), x = c(5, 5, 7, 6))
}

frontend_sim <- local({
  cache <- list()
  function(n = 300, seed = 11) {
    key <- paste(n, seed)
    if (is.null(cache[[key]])) {
      set.seed(seed)
      cache[[key]] <<- curesampler:::sim_cure_data(n)
    }
    cache[[key]]
  }
})

# The fits of the tests are short on purpose, so that they have not
# converged is beside the point: their convergence warning is muffled, and
# any other warning still reaches the test.
short_run <- function(expr) {
  withCallingHandlers(expr, curesampler_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
}

# A tiny fit of frontend_rows()-like data: z latent, x cure, id the
# subject; anything in ... replaces a setting. Data this small have no
# plateau to set a cure threshold by, so none is set.
fit_rows <- function(d, ..., formula = survival::Surv(start, stop, event) ~ z,
                     cure = ~ x) {
  args <- list(chains = 1, iter = 10, burnin = 5, pilot = 0, nbins = 8,
               verbose = FALSE, cure_threshold = Inf)
  extra <- list(...)
  args[names(extra)] <- extra
  short_run(do.call(cure_mcmc, c(list(formula, cure = cure, data = d,
                                      id = quote(id)), args)))
}

frontend_quick_fit <- function(data = frontend_sim(), ...) {
  short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                      cure = ~ age + stage, data = data, id = id, chains = 2,
                      iter = 300, burnin = 100, thin = 2, nbins = 500,
                      verbose = FALSE, ...))
}

# The adaptive driver's input for n simulated subjects (data seed `seed`):
# the layout list, a chain state seeded with `chain_seed` and settings that
# adapt for `window` sweeps and keep the sweeps after `keep_after`, with
# the intercept and shared-covariate ridge moves when `ridges` is TRUE, and
# the cure intercept and frailty1 moved on the cure-probability scale when
# `scale` is TRUE; with `threshold`, a cure threshold at the largest event
# time.
adaptive_fixture <- function(n, seed, chain_seed, window, keep_after,
                             ridges = FALSE, scale = FALSE,
                             threshold = FALSE, frailty = TRUE) {
  d <- frontend_sim(n, seed)
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id)
  at <- if (threshold) max(d$stop[d$event == 1]) else Inf
  built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 200,
                                      10, 2, threshold = at)
  layout <- built$layout
  start <- curesampler:::fit_init(NULL, layout, 13L, built$info)
  proposal <- curesampler:::proposal_default(layout, 13L, built$info$n_events)
  settings <- list(window = window, thin = 1L, keep_after = keep_after,
                   n_splines_estimate = 13L, nu_bd = 1, adelta_bd = 1,
                   bdelta_bd = 1, joint = TRUE)
  nridge <- 0L
  if (ridges) {
    settings$ridges <- curesampler:::adaptive_ridges(
      13L, c("(Intercept)", "age", "stage"), c("age", "treat"))
    nridge <- ncol(settings$ridges)
  }
  if (scale) settings <- c(settings, curesampler:::adaptive_cure_scale(layout$x))
  list(ll = curesampler:::layout_list(layout, 10, 3, frailty),
       state = curesampler:::adaptive_state(start, proposal, 13L, chain_seed,
                                            nridge, frailty),
       settings = settings)
}

# Evaluates expr with the runs' time limits read on a clock that advances
# `step` seconds at each reading, so that what a limit does is the same on
# any machine, however fast or loaded.
with_run_clock <- function(step, expr) {
  real <- get("convergence_clock", asNamespace("curesampler"))
  now <- 0
  utils::assignInNamespace("convergence_clock", function() {
    now <<- now + step
    now
  }, "curesampler")
  on.exit(utils::assignInNamespace("convergence_clock", real, "curesampler"))
  expr
}
