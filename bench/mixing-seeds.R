# The adaptive sampler's sweeps to converge and wall seconds over seeds, for
# cases of bench/mixing.R: seed-to-seed spread is wide where a frailty's
# chains wander (colon_age without a threshold and with a frailty took
# 50,000 to 170,000 sweeps over seeds 1-3), so one seed cannot tell two
# versions apart. To compare two builds, run this under each library at
# once, so that the machine's load falls on both alike. sim1000 and
# sim10000 set their own seed for the data, which fixes the chains' seeds
# too: their seeds differ in nothing.
#   Rscript bench/mixing-seeds.R SEEDS CASE:THRESHOLD:FRAILTY ...
# (package installed; SEEDS comma-separated; THRESHOLD a number, Inf or
# NULL for the default; FRAILTY TRUE, FALSE or NULL for the default), e.g.
#   Rscript bench/mixing-seeds.R 1,2,3 pbcseq:NULL:TRUE colon_age:Inf:TRUE
source(file.path("bench", "fit-cases.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2L) {
  stop("usage: Rscript bench/mixing-seeds.R SEEDS CASE:THRESHOLD:FRAILTY ...",
       call. = FALSE)
}
seeds <- as.integer(strsplit(args[1L], ",", fixed = TRUE)[[1L]])
rows <- list()
for (spec in args[-1L]) {
  p <- strsplit(spec, ":", fixed = TRUE)[[1L]]
  threshold <- if (p[2L] == "NULL") NULL else as.numeric(p[2L])
  frailty <- if (p[3L] == "NULL") NULL else as.logical(p[3L])
  for (s in seeds) {
    set.seed(s)
    t0 <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(cases[[p[1L]]](sampler = "adaptive",
                                           verbose = FALSE,
                                           cure_threshold = threshold,
                                           frailty = frailty))
    wall <- proc.time()[["elapsed"]] - t0
    w <- curesampler:::convergence_worst(
      curesampler:::convergence_table(fit$draws))
    row <- data.frame(case = spec, seed = s,
                      sweeps = fit$settings$iteration,
                      window = fit$settings$burnin, wall_s = round(wall, 1),
                      converged = w$converged)
    print(row, row.names = FALSE)
    rows[[length(rows) + 1L]] <- row
  }
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat("\nmedian over seeds:\n")
print(aggregate(cbind(sweeps, wall_s) ~ case, out, stats::median),
      row.names = FALSE)
