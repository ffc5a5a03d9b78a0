# Endurance run: many calls of the compiled log-posterior and many short
# chains in one R process must not make its resident memory grow beyond
# noise, and a chain stopped by a time limit must free what it held and
# leave the session usable. Prints the figures; exits non-zero on a failure.
#   R_LIBS=<library with curesampler> Rscript tools/endurance.R
# (make endurance builds the library first). About ten seconds.
suppressPackageStartupMessages(library(curesampler))

# Resident memory of this process in MB, after a full collection so that
# only memory R still holds or has lost counts.
rss_mb <- function() {
  invisible(gc(full = TRUE))
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub("VmRSS:", "", line)), " +")[[1]][1]) / 1024
}

make_layout <- function(n) {
  curesampler:::sim_layout(n, max_theta = 2, max_cox = 2, nbins = 40,
                           nsplines_bd = 8, rank_penalty = 8,
                           penalty = "difference", width = 0.05,
                           sd_cov = 10, sd_frailty = 10)
}

# The layout's arrays coerced once, as a host holding its data would pass
# them: each call then allocates next to nothing on R's side, so that what
# the memory figures show is the library's.
logpost_caller <- function(d) {
  a <- curesampler:::logpost_args(d, list(pen_bd = 0, frailty1 = 0,
                                          frailty2 = 0))
  function(phi, pen, f1, f2, beta, lambda) {
    a$phi_bd <- phi
    a$pen_bd <- pen
    a$frailty1 <- f1
    a$frailty2 <- f2
    a$beta <- beta
    a$lambda <- lambda
    do.call(".Call", c(list(curesampler:::C_logpost_call), a))
  }
}

chain <- function(d, iteration, seed) {
  nspl <- d$nsplines_bd
  init <- list(phi_bd = rep(0, nspl), pen_bd = 1, delta_bd = 1,
               frailty1 = 0, frailty2 = 0, beta = c(0, 0), lambda = c(0, 0))
  proposal <- list(sigma_phi_bd = diag(nspl), sigma_beta = diag(2),
                   sigma_lambda = diag(2), sd_phi_bd = 0.05, sd_beta = 0.1,
                   sd_lambda = 0.1, sd_frailty1 = 0.3, sd_frailty2 = 0.3)
  settings <- list(iteration = iteration, updatesd = min(iteration, 100),
                   n_splines_estimate = nspl, nu_bd = 1, adelta_bd = 1,
                   bdelta_bd = 0.01, sd_cov = 10, sd_frailty = 10)
  curesampler:::run_promtimectd(d, init, proposal, settings, seed = seed)
}

set.seed(1)
d <- make_layout(300)
logpost <- logpost_caller(d)
failures <- character()
# Growth allowed for noise (R's heap settles by a few MB either way): the
# working arrays of one evaluation are about 9 KB here and those of one
# chain several times that, so losing them on every call would cost 50 MB
# or more. Small leaks are the business of the sanitizer and valgrind runs.
tolerance_mb <- 10

# Warm up, so that R's own caches and the first allocations are in place.
for (i in 1:2000) logpost(rnorm(8), 1, 0, 0, rnorm(2), rnorm(2))
for (i in 1:200) chain(d, 10, i)

before <- rss_mb()
t0 <- proc.time()[["elapsed"]]
for (i in 1:10000) {
  v <- logpost(rnorm(8, sd = 0.3), 2, rnorm(1), rnorm(1), rnorm(2), rnorm(2))
}
after_logpost <- rss_mb()
t1 <- proc.time()[["elapsed"]]
for (i in 1:1000) ch <- chain(d, 10, i)
after_chains <- rss_mb()
t2 <- proc.time()[["elapsed"]]
cat(sprintf("layout: %d subjects, %d Cox records, %d theta records\n",
            d$number_of_subject, d$number_of_record_cox,
            d$number_of_record_theta))
cat(sprintf("VmRSS before:                   %8.1f MB\n", before))
cat(sprintf("VmRSS after 10000 logpost:      %8.1f MB (%+.1f, %.1fs)\n",
            after_logpost, after_logpost - before, t1 - t0))
cat(sprintf("VmRSS after 1000 chains of 10:  %8.1f MB (%+.1f, %.1fs)\n",
            after_chains, after_chains - after_logpost, t2 - t1))
if (after_logpost - before > tolerance_mb) {
  failures <- c(failures, "resident memory grew over the logpost calls")
}
if (after_chains - after_logpost > tolerance_mb) {
  failures <- c(failures, "resident memory grew over the chains")
}

# A long chain stopped by an elapsed-time limit, then by an interrupt
# (SIGINT from a background shell, as Ctrl-C would send): the condition
# reaches R, the chain's working arrays are gone, and the session goes on.
# Each kind runs twice, so that the second stop shows no growth over the
# first.
stop_chain <- function(how) {
  if (how == "time limit") {
    setTimeLimit(elapsed = 1, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
  } else {
    system(sprintf("(sleep 1; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
  }
  started <- proc.time()[["elapsed"]]
  msg <- tryCatch({
    chain(d, 200000, 7)
    "the chain ran to its end"
  }, interrupt = function(e) "interrupted",
  error = function(e) conditionMessage(e))
  list(msg = msg, seconds = proc.time()[["elapsed"]] - started)
}
before_stop <- rss_mb()
hows <- rep(c("time limit", "interrupt"), each = 2)
stops <- lapply(hows, function(how) {
  res <- stop_chain(how)
  res$rss <- rss_mb()
  res
})
again <- chain(d, 10, 3)
after_stop <- rss_mb()
for (k in seq_along(hows)) {
  s <- stops[[k]]
  cat(sprintf("chain stopped by %-10s after %.2fs (\"%s\"): VmRSS %8.1f MB\n",
              hows[k], s$seconds, s$msg, s$rss))
  expected <- if (hows[k] == "interrupt") "interrupted" else "time limit"
  if (!grepl(expected, s$msg)) {
    failures <- c(failures, sprintf("chain %d was not stopped by %s", k, hows[k]))
  }
}
cat(sprintf("VmRSS before the stopped chains:  %8.1f MB, after a further chain: %8.1f MB (%+.1f)\n",
            before_stop, after_stop, after_stop - before_stop))
if (length(again$frailty1) != 10 || !all(is.finite(again$frailty1))) {
  failures <- c(failures, "the chain after the stops did not run")
}
rss <- vapply(stops, `[[`, 0, "rss")
if (any(rss[c(2, 4)] - rss[c(1, 3)] > tolerance_mb)) {
  failures <- c(failures, "a second stopped chain grew the resident memory")
}
if (after_stop - before_stop > tolerance_mb) {
  failures <- c(failures, "memory was not returned after the stopped chains")
}

if (length(failures) > 0) {
  cat("endurance: FAILED:", paste(failures, collapse = "; "), "\n")
  quit(status = 1)
}
cat("endurance: no growth beyond", tolerance_mb, "MB\n")
