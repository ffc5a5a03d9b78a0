# The rules for cure_mcmc()'s arguments: each checked here once, before
# the data are read (the settings) or as soon as what it depends on is
# known (the threshold, the boundary, the start).

# The data must be a data frame before anything is evaluated in it.
fit_check_data <- function(data, name = "data") {
  if (!is.data.frame(data)) {
    got <- if (is.matrix(data)) "a matrix; convert it with as.data.frame()"
      else paste0("an object of class ", class(data)[1L])
    stop("'", name, "' must be a data frame, not ", got, call. = FALSE)
  }
  invisible(data)
}

# Case weights have no place in the likelihood.
fit_check_weights <- function(given) {
  if (given) {
    stop("'weights' is not supported: the likelihood of the cure model has ",
         "no case weights (each subject counts once)", call. = FALSE)
  }
  invisible(NULL)
}

# The settings of the model that the sampler must be able to take, before
# anything about the run is checked: the blockwise sampler's model has a
# frailty and no cure threshold.
fit_check_model <- function(sampler, threshold, frailty) {
  if (!is.null(threshold) &&
      (!is.numeric(threshold) || length(threshold) != 1L ||
         is.na(threshold) || threshold <= 0)) {
    stop("'cure_threshold' must be a single positive time on the scale of ",
         "the response, or Inf for no threshold", call. = FALSE)
  }
  if (sampler == "blockwise" && !is.null(threshold) && is.finite(threshold)) {
    stop("'cure_threshold' = ", format(threshold), " needs sampler = ",
         "\"adaptive\": the blockwise sampler runs promtimectd_, whose ",
         "model has no cure threshold; leave 'cure_threshold' unset or Inf ",
         "with sampler = \"blockwise\"", call. = FALSE)
  }
  if (!is.null(frailty)) check_flag(frailty, "frailty")
  if (isFALSE(frailty) && sampler == "blockwise") {
    stop("'frailty' = FALSE needs sampler = \"adaptive\": the blockwise ",
         "sampler runs promtimectd_, whose model always has the frailty",
         call. = FALSE)
  }
  invisible(NULL)
}

# The adaptation window of a run until converged, when not given: the
# first, and the longest it may double to.
window_first <- 1250L
window_last <- 10000L

# The length of the run, by sampler. "blockwise" runs promtimectd_ for a
# fixed iter (default 20000 sweeps, 5000 of burn-in, thinned by 5, after a
# pilot of 2000). "adaptive" runs until converged or max_sweeps sweeps a
# chain (and within max_time seconds, when one is set), or for a fixed iter
# when one is given;
# burnin is then its adaptation window: with a fixed iter, 10000 sweeps
# (at most half of iter), long enough for the chain to travel the
# posterior's ridges, so that the covariance it adapts to knows them; run
# until converged, 1250 sweeps doubled up to 10000 until the chains'
# covariance estimate has settled.
fit_run_settings <- function(sampler, iter, burnin, thin, pilot, updatesd,
                             max_time, max_sweeps) {
  blockwise <- sampler == "blockwise"
  if (!is.null(iter)) check_number(iter, "iter", 1, whole = TRUE)
  if (blockwise && is.null(iter)) iter <- 20000L
  # Run until converged with the window left to the fit, it starts short
  # and doubles until the covariance has settled (convergence_run()).
  staged <- !blockwise && is.null(iter) && is.null(burnin)
  if (staged) burnin <- window_first
  if (is.null(burnin)) {
    burnin <- if (blockwise) 5000L else if (is.null(iter)) 10000L else
      min(10000L, as.integer(iter) %/% 2L)
  }
  check_number(burnin, "burnin", 0, whole = TRUE)
  if (!is.null(iter) && burnin >= iter) {
    stop("'burnin' (", burnin, ") must be smaller than 'iter' (", iter,
         "), which counts the burn-in sweeps too", call. = FALSE)
  }
  if (is.null(thin)) {
    thin <- if (blockwise) 5L else if (is.null(iter)) 1L else
      max(1L, (as.integer(iter) - as.integer(burnin)) %/% 1000L)
  }
  check_number(thin, "thin", 1, whole = TRUE)
  if (is.null(pilot)) pilot <- if (blockwise) 2000L else 0L
  check_number(pilot, "pilot", 0, whole = TRUE)
  if (pilot > 0 && pilot < 20) {
    stop("'pilot' must be 0 (no pilot run) or at least 20 sweeps",
         call. = FALSE)
  }
  if (!blockwise && pilot > 0) {
    stop("'pilot' is for sampler = \"blockwise\"; the adaptive sampler ",
         "adapts its proposal during 'burnin'", call. = FALSE)
  }
  if (is.null(updatesd)) updatesd <- burnin
  check_number(updatesd, "updatesd", 0, whole = TRUE)
  if (blockwise && updatesd >= iter) {
    warning("'updatesd' (", updatesd, ") is not below 'iter' (", iter,
            "): the proposal scales adapt over the whole run, and the ",
            "acceptance rates are over all its sweeps", call. = FALSE)
  }
  if (is.null(max_time)) max_time <- Inf
  if (!identical(max_time, Inf)) {
    check_number(max_time, "max_time", 0, above = TRUE,
                 what = "a single positive number of seconds, or Inf (no limit)")
  }
  check_number(max_sweeps, "max_sweeps", 1, whole = TRUE)
  window_max <- burnin
  if (staged) {
    window_max <- window_first
    while (2L * window_max <= window_last && 2L * window_max < max_sweeps) {
      window_max <- 2L * window_max
    }
  }
  if (!blockwise && is.null(iter) && max_sweeps <= burnin) {
    stop("'max_sweeps' (", max_sweeps, ") must exceed the adaptation ",
         "window 'burnin' (", burnin, ")", call. = FALSE)
  }
  list(iter = if (is.null(iter)) NULL else as.integer(iter),
       burnin = as.integer(burnin), window_max = as.integer(window_max),
       thin = as.integer(thin),
       pilot = as.integer(pilot), updatesd = as.integer(updatesd),
       max_time = as.double(max_time), max_sweeps = as.integer(max_sweeps))
}

# The most spline intervals a fit takes: beyond it the sweeps' dense
# proposals over the coefficients cost far more than they give.
ndx_max <- 200L

# The scalar settings of a fit, before anything is built.
fit_check_settings <- function(chains, ndx, order, nbins, sd_cov, sd_frailty,
                               nu_bd, adelta_bd, bdelta_bd, cores, cluster,
                               verbose) {
  check_number(chains, "chains", 1, whole = TRUE)
  check_number(ndx, "ndx", 1, whole = TRUE)
  if (ndx > ndx_max) {
    stop("'ndx' must be at most ", ndx_max, " (got ", ndx, "): the ",
         "penalty keeps the spline smooth, so 10 to 40 intervals follow any ",
         "baseline hazard the data can show, and each more adds a ",
         "coefficient to every sweep's proposals", call. = FALSE)
  }
  check_number(order, "order", 1, whole = TRUE)
  if (order >= ndx + 3) {
    stop("'order' must be smaller than the number of splines ndx + 3 (",
         ndx + 3, ")", call. = FALSE)
  }
  check_number(nbins, "nbins", 1, whole = TRUE)
  for (nm in c("sd_cov", "sd_frailty", "nu_bd", "adelta_bd", "bdelta_bd")) {
    check_number(get(nm), nm, 0, above = TRUE)
  }
  if (!is.null(cores)) check_number(cores, "cores", 1, whole = TRUE)
  check_flag(verbose, "verbose")
  if (!is.null(cluster) && !inherits(cluster, "cluster") &&
      !identical(cluster, "future")) {
    stop("'cluster' must be a cluster from parallel::makeCluster(), ",
         "\"future\" (the chains run under the future::plan() set) or NULL",
         call. = FALSE)
  }
  invisible(NULL)
}

# Threads a chain of the adaptive sampler scores its subjects with, as
# given (NULL: chosen by fit_parallel() once the data are known).
fit_threads <- function(threads, sampler) {
  if (is.null(threads)) return(NULL)
  threads <- check_number(threads, "threads", 1,
                          adaptive_lists()$max_threads, whole = TRUE)
  if (threads > 1L && sampler == "blockwise") {
    warning("'threads' is used by the adaptive sampler only; the ",
            "blockwise sampler runs each chain on one thread", call. = FALSE)
    return(1L)
  }
  threads
}

# Rows of the data a thread must have to itself for threads to pay: with
# fewer, a sweep's fixed costs outweigh the share of the records it takes
# over (bench/threads.R: on 3000 rows 2 threads are no faster than one, on
# 6000 rows 1.2 to 1.4 times, on 15000 rows 1.7 times).
threads_rows <- 3000L

# How the chains run, from `cores` and `threads` (NULL: chosen from the
# CPUs this process may use, `avail`, by default parallelly::availableCores(),
# which honours the limits of R CMD check, mc.cores and schedulers): the
# backend (sequential, forked, cluster or future, by the rule of
# chains_apply()), the chains running at once, and the threads of each. By
# default the chains are forked over min(chains, CPUs) cores on Unix (in
# sequence elsewhere, or as futures under a plan the user has set), and each
# gets the CPUs left over as threads where its data have threads_rows rows
# a thread; on a cluster or under a future plan the nodes' CPUs are not
# known here, so one thread.
fit_parallel <- function(cores, threads, chains, cluster, sampler, rows,
                         avail = NULL) {
  if (is.null(avail)) avail <- parallelly::availableCores()
  avail <- if (is.na(avail)) 1L else max(1L, as.integer(avail))
  unix <- .Platform$OS.type == "unix"
  if (is.null(cores)) {
    plan_set <- is.null(cluster) && chains > 1L &&
      !inherits(future::plan(), "sequential")
    cores <- if (!is.null(cluster) || plan_set || !unix) 1L else
      min(chains, avail)
  }
  cores <- as.integer(cores)
  backend <- if (!is.null(cluster) || chains_use_future(cluster, cores, chains)) {
    if (identical(cluster, "future") || is.null(cluster)) "future" else
      "cluster"
  } else if (cores > 1L && chains > 1L && unix) {
    "forked"
  } else {
    "sequential"
  }
  at_once <- if (backend == "forked") min(cores, chains) else 1L
  if (is.null(threads)) {
    threads <- if (sampler == "blockwise" ||
                   backend %in% c("cluster", "future")) 1L else
      max(1L, min(avail %/% at_once, rows %/% threads_rows,
                  adaptive_lists()$max_threads))
  } else if (threads > 1L && at_once * threads > avail) {
    warning(at_once, " chain(s) at once x threads = ", at_once * threads,
            " threads, more than the ", avail, " CPU(s) this R process may ",
            "use: the chains would wait for each other; lower 'threads' or ",
            "'cores'", call. = FALSE)
  }
  list(cores = cores, threads = as.integer(threads), backend = backend,
       at_once = at_once, available = avail)
}

# The layout of the chains in words, for verbose output and print().
parallel_line <- function(p, chains) {
  how <- switch(p$backend,
    forked = sprintf("forked over %d cores", p$at_once),
    sequential = "in sequence",
    cluster = "on the cluster's nodes",
    future = "as futures under the plan set")
  sprintf("%d chain(s) %s, %d thread(s) each (%d CPU(s) available)",
          chains, how, p$threads, p$available)
}

# The subject identifier: a vector evaluated in the data, or the name of a
# column of it.
fit_id <- function(id, data, name = "data") {
  if (is.character(id) && length(id) == 1L && nrow(data) != 1L) {
    if (!id %in% names(data)) {
      stop("'id' names no column of '", name, "': ", id, call. = FALSE)
    }
    id <- data[[id]]
  }
  id
}

# The rows that `subset` selects (NULL for all): a logical vector with one
# value per row (NA taken as FALSE, as subset() takes it) or row numbers.
fit_subset <- function(subset, data) {
  if (is.null(subset)) return(NULL)
  n <- nrow(data)
  if (is.logical(subset)) {
    if (length(subset) != n) {
      stop("'subset' must be a logical vector with one value per row of ",
           "'data' (", n, "), or row numbers", call. = FALSE)
    }
    rows <- which(subset)
  } else if (is.numeric(subset) && whole_between(subset, 1, n)) {
    rows <- as.integer(subset)
  } else {
    stop("'subset' must be a logical vector with one value per row of ",
         "'data' (", n, "), or row numbers from 1 to ", n, call. = FALSE)
  }
  if (length(rows) == 0L) {
    stop("'subset' selects no rows of 'data'", call. = FALSE)
  }
  rows
}

# The rows of the data the fit uses, with their ids and their numbers in
# `data` as the user knows them: all, or those `subset` chose (see
# fit_subset()).
fit_rows_chosen <- function(data, id, rows_in) {
  if (!is.null(id) && length(id) != nrow(data)) {
    stop("'id' must have one value per row of 'data' (", nrow(data), ")",
         call. = FALSE)
  }
  if (is.null(rows_in)) {
    return(list(data = data, id = id, rows = seq_len(nrow(data))))
  }
  list(data = data[rows_in, , drop = FALSE], id = id[rows_in], rows = rows_in)
}
