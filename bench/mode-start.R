# The mode start (init = "mode") against the default start: for each case
# of bench/mixing.R (adaptive sampler, default threshold, the default
# frailty choice and the other one), for 10,000 subjects simulated from
# the model with a frailty (simfr10000: curesampler:::sim_cure_data, 100
# bins) and for 10,000 subjects of bench_frame() with a frailty
# (frame10000, the frailty choice fixed), the
# sweeps a chain ran and the wall seconds to convergence (R-hat <= 1.01,
# bulk- and tail-ESS >= 400) from each start, over seeds; and the seconds
# the mode search took.
#   Rscript bench/mode-start.R [seeds [case ...]]   (package installed;
#                                     seeds default 1:2, cases all but sim10000;
#                                     each fit has max_time = 1500)
source(file.path("bench", "fit-cases.R"))

cases$simfr10000 <- function(...) {
  set.seed(44)
  d <- curesampler:::sim_cure_data(10000)
  cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
            data = d, id = id, nbins = 100, cores = cores, ...)
}

# 10,000 subjects of bench_frame() (one theta record each), whose frailty
# only the hazard's shape identifies: the case in which a chain can start
# off into the arm where frailty1 is large.
source(file.path("bench", "bench-data.R"))
cases$frame10000 <- function(..., frailty) {
  d <- bench_frame(10000)
  cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
            data = d, id = id, cores = cores, frailty = TRUE, ...)
}

one <- function(name, frailty, init, seed) {
  search_s <- NA_real_
  ns <- asNamespace("curesampler")
  trace("mode_start", where = ns, print = FALSE,
        tracer = quote(t_mode <- proc.time()[["elapsed"]]),
        exit = quote(assign("search_s", proc.time()[["elapsed"]] - t_mode,
                            envir = globalenv())))
  on.exit(untrace("mode_start", where = ns))
  assign("search_s", NA_real_, envir = globalenv())
  set.seed(seed)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(cases[[name]](verbose = FALSE, frailty = frailty,
                                        init = init, max_time = 1500))
  wall <- proc.time()[["elapsed"]] - t0
  w <- curesampler:::convergence_worst(
    curesampler:::convergence_table(fit$draws))
  data.frame(case = name, frailty = curesampler:::fit_has_frailty(fit),
             init = if (is.null(init)) "default" else init, seed = seed,
             sweeps = fit$settings$iteration, wall_s = round(wall, 1),
             search_s = round(get("search_s", globalenv()), 2),
             worst_rhat = round(w$rhat, 3), at = w$rhat_at,
             converged = w$converged)
}

args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1L) eval(parse(text = args[1L])) else 1:2
which <- if (length(args) >= 2L) args[-1L] else setdiff(names(cases), "sim10000")
rows <- list()
for (nm in which) {
  default <- NA
  for (fr in if (nm == "frame10000") list(NULL) else list(NULL, "other")) {
    frailty <- if (identical(fr, "other")) !default else fr
    for (seed in seeds) {
      for (init in list(NULL, "mode")) {
        row <- one(nm, frailty, init, seed)
        if (is.null(fr)) default <- row$frailty
        rows[[length(rows) + 1L]] <- row
        print(row, row.names = FALSE)
      }
    }
  }
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat(sprintf("\n%d cores used for the chains (the curesim fit uses 2)\n", cores))
