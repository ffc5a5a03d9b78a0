# The exact gradient against finite differences: seconds of one
# log-posterior evaluation (the draws' evaluator), of one gradient
# (log_posterior_gradient(), value included) with 1 and 4 threads, and of
# the whole mode search of init = "mode", old (BFGS on central differences
# of the evaluator, the Hessian by second differences: one thread) against
# new (BFGS on the exact gradient, the Hessian by central differences of
# it: 1 and 4 threads), on n subjects of bench_cure_frame() (bench-data.R)
# with the default model. The search's input is the fit's own: cure_mcmc()
# with init = "mode" is stopped where it would start the search. Also the
# distance between the two searches' modes and log-posteriors, and the peak
# resident memory of the process.
#   Rscript bench/gradient.R [SIZES] [OLD_UP_TO]   (from the package root,
#     package installed; SIZES comma-separated, default 1e4,1e5,1e6; the old
#     search runs up to OLD_UP_TO subjects, default 1e6)
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))
ns <- asNamespace("curesampler")
args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1L) {
  as.numeric(strsplit(args[1L], ",", fixed = TRUE)[[1L]])
} else {
  c(1e4, 1e5, 1e6)
}
old_up_to <- if (length(args) >= 2L) as.numeric(args[2L]) else 1e6

peak_mb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmHWM:", status, value = TRUE))) / 1024
}

# The search as it was before the exact gradient: BFGS with each gradient
# by central differences in one call of the evaluator, the Hessian by
# central second differences.
mode_search_fd <- function(ll, start, proposal, nse, frailty, maxit = 100L) {
  cols <- ns$sampled_columns(nse, length(start$beta), length(start$lambda),
                             frailty)
  scale <- ns$mode_scale(proposal, cols)
  x0 <- ns$mode_vector(start, cols)
  evals <- 0L
  lp_rows <- function(X) {
    evals <<- evals + nrow(X)
    rows <- t(apply(X, 1L, function(x) {
      ns$chain_row(ns$mode_state(start, x, cols), frailty)
    }))
    lp <- ns$log_posterior_draws(ll, matrix(rows, nrow(X)))
    lp[!is.finite(lp)] <- -Inf
    lp
  }
  fn <- function(u) -lp_rows(matrix(u * scale, 1L))
  h <- 1e-4
  gr <- function(u) {
    d <- length(u)
    U <- rbind(matrix(u, d, d, byrow = TRUE) + diag(h, d),
               matrix(u, d, d, byrow = TRUE) - diag(h, d))
    f <- -lp_rows(U * matrix(scale, 2L * d, d, byrow = TRUE))
    g <- (f[seq_len(d)] - f[d + seq_len(d)]) / (2 * h)
    g[!is.finite(g)] <- 0
    g
  }
  lp0 <- -fn(x0 / scale)
  opt <- stats::optim(x0 / scale, fn, gr, method = "BFGS",
                      control = list(maxit = maxit, reltol = 1e-12))
  u <- opt$par
  if (!is.finite(opt$value) || -opt$value < lp0) u <- x0 / scale
  hess <- hessian_fd(function(U) {
    -lp_rows(U * matrix(scale, nrow(U), length(u), byrow = TRUE))
  }, u, 1e-2)
  list(start = ns$mode_state(start, u * scale, cols), lp = -fn(u),
       cov = ns$mode_covariance(hess, scale), evaluations = evals,
       iterations = opt$counts[["gradient"]])
}

hessian_fd <- function(f, u, h) {
  d <- length(u)
  pairs <- which(upper.tri(diag(d)), arr.ind = TRUE)
  npair <- nrow(pairs)
  E <- diag(h, d)
  pts <- rbind(matrix(u, 1L), sweep(E, 2L, u, "+"), sweep(-E, 2L, u, "+"))
  for (s in list(c(1, 1), c(1, -1), c(-1, 1), c(-1, -1))) {
    pts <- rbind(pts, t(vapply(seq_len(npair), function(p) {
      v <- u
      v[pairs[p, 1L]] <- v[pairs[p, 1L]] + s[1L] * h
      v[pairs[p, 2L]] <- v[pairs[p, 2L]] + s[2L] * h
      v
    }, double(d))))
  }
  fv <- f(pts)
  H <- diag((fv[1L + seq_len(d)] - 2 * fv[1L] + fv[1L + d + seq_len(d)]) / h^2, d)
  b <- 1L + 2L * d
  q <- function(k) fv[b + (k - 1L) * npair + seq_len(npair)]
  off <- (q(1L) - q(2L) - q(3L) + q(4L)) / (4 * h^2)
  H[pairs] <- off
  H[pairs[, 2:1, drop = FALSE]] <- off
  H
}

# The fit's start and model where init = "mode" starts its search.
search_input <- function(n) {
  d <- bench_cure_frame(n)
  got <- NULL
  trace("mode_start", where = ns, print = FALSE,
        tracer = quote({
          assign("captured", list(start = start, m = m), envir = globalenv())
          stop("captured")
        }))
  on.exit(untrace("mode_start", where = ns))
  try(suppressWarnings(cure_mcmc(survival::Surv(time, status) ~ age + treat,
                                 cure = ~ age + stage, data = d, init = "mode",
                                 verbose = FALSE)), silent = TRUE)
  got <- get("captured", globalenv())
  rm("captured", envir = globalenv())
  m <- got$m
  nse <- m$model$n_splines_estimate
  list(ll = m$ll, start = got$start, nse = nse, frailty = m$choice$frailty,
       proposal = ns$proposal_default(m$layout, nse, m$info$n_events))
}

# Median seconds of f(), over batches long enough for the clock.
seconds <- function(f, reps = 5L) {
  batch <- 1L
  repeat {
    t <- system.time(for (k in seq_len(batch)) f())[["elapsed"]]
    if (t >= 0.2) break
    batch <- batch * 2L
  }
  median(vapply(seq_len(reps), function(r) {
    system.time(for (k in seq_len(batch)) f())[["elapsed"]] / batch
  }, double(1)))
}

rows <- list()
for (n in sizes) {
  inp <- search_input(n)
  row <- matrix(ns$chain_row(inp$start, inp$frailty), 1L)
  t_eval <- seconds(function() ns$log_posterior_draws(inp$ll, row))
  t_grad <- vapply(c(1L, 4L), function(th) {
    seconds(function() ns$log_posterior_gradient(inp$ll, row, th))
  }, double(1))
  search <- function(th) {
    t <- system.time(found <- ns$mode_search(inp$ll, inp$start, inp$proposal,
                                             inp$nse, inp$frailty,
                                             threads = th))[["elapsed"]]
    list(t = t, found = found)
  }
  new1 <- search(1L)
  new4 <- search(4L)
  stopifnot(identical(new1$found, new4$found))
  old <- if (n <= old_up_to) {
    t <- system.time(found <- mode_search_fd(inp$ll, inp$start, inp$proposal,
                                             inp$nse, inp$frailty))[["elapsed"]]
    list(t = t, found = found)
  } else {
    list(t = NA_real_, found = NULL)
  }
  dist <- if (is.null(old$found)) NA_real_ else {
    cols <- ns$sampled_columns(inp$nse, length(inp$start$beta),
                               length(inp$start$lambda), inp$frailty)
    x_new <- ns$mode_vector(new1$found$start, cols)
    x_old <- ns$mode_vector(old$found$start, cols)
    # in posterior standard deviations of the new approximation
    max(abs(x_new - x_old) / sqrt(diag(new1$found$cov)))
  }
  r <- data.frame(
    subjects = n, dim = length(new1$found$gradient),
    eval_s = signif(t_eval, 3), grad_1t_s = signif(t_grad[1L], 3),
    grad_4t_s = signif(t_grad[2L], 3),
    grad_per_eval = round(t_grad[1L] / t_eval, 2),
    search_old_s = round(old$t, 2), search_new_1t_s = round(new1$t, 2),
    search_new_4t_s = round(new4$t, 2),
    old_evals = if (is.null(old$found)) NA else old$found$evaluations,
    new_grads = new1$found$evaluations,
    old_iter = if (is.null(old$found)) NA else old$found$iterations,
    new_iter = new1$found$iterations,
    lp_new_minus_old = if (is.null(old$found)) NA else
      signif(new1$found$lp - old$found$lp, 3),
    mode_dist_sd = signif(dist, 3), peak_mb = round(peak_mb()))
  print(r, row.names = FALSE)
  rows[[length(rows) + 1L]] <- r
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
