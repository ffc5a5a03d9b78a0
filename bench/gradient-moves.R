# Do gradient-based moves of the continuous block mix better per CPU-second
# than the adaptive driver? A prototype in R on top of
# log_posterior_gradient(): HMC-within-Gibbs with a dense metric and a
# fixed integration time T = L eps (two values), and MALA (the same move
# with one leapfrog step, which is exactly MALA in the metric's whitened
# coordinates), each followed by the driver's gamma draws of pen_bd and
# delta_bd. Warm-up: the step size by dual averaging (acceptance target 0.8,
# MALA 0.574), the dense metric from the covariance of the draws of
# doubling windows after an initial buffer (75, 25, 50, ..., a terminal
# buffer of 50, as Stan lays them out; ten times as long for MALA),
# starting from the default proposal's standard deviations. The sampled
# vector (sampled_columns()) is on the real line throughout, so it needs no
# transform; pen_bd and delta_bd, the positive ones, keep their Gibbs
# steps. Where the driver moves the cure intercept, frailty1 and the
# baseline in its coordinates on the scale of the cure probability (a
# frailty, a threshold, one theta record a subject), so do these moves,
# the gradient carried over by the map's Jacobian (whose determinant is 1).
#
# For each case, the driver (default settings but thin = 1, fixed iter and
# burnin, cores = 1, threads = 1) against the gradient moves
# on the same 4 chain seeds, chains one after another with one gradient
# thread. Per sampler: the minimum bulk- and tail-ESS over every sampled
# parameter (pen_bd and delta_bd included), the worst R-hat, the CPU
# seconds (proc.time() user + sys) of warm-up and of sampling summed over
# chains (the driver's split by its sweeps, which all cost alike), the
# minimum bulk-ESS per CPU-second of sampling and its ratio to the
# driver's, the share of the sampling CPU spent outside the gradient (the
# gradients made times a timed gradient, against the whole), and the worst
# |z| of the posterior means against the driver's (difference over the
# combined MCSE).
#   Rscript bench/gradient-moves.R [--seed=N] [case ...]   (from the
#     package root, set.seed(N) before each case's fits, default 1;
#     package installed; cases: sim1000, sim1000f, sim10000, sim10000f,
#     colon_rec, pbcseq, colon_recf; all by default; about 20 minutes of
#     one core, cases may run side by side)
# simN is bench_cure_frame(N) (bench-data.R) with the default model, simNf
# the same with frailty = TRUE; colon_rec and pbcseq as in fit-cases.R with
# the default threshold and frailty choice (none: one theta record a
# subject), colon_recf colon_rec with frailty = TRUE.
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))
source(file.path("bench", "fit-cases.R"))
cores <- 1L  # fit-cases.R's fits take it from here
ns <- asNamespace("curesampler")

sim_case <- function(n, frailty) {
  d <- bench_cure_frame(n)
  function(...) {
    cure_mcmc(survival::Surv(time, status) ~ age + treat,
              cure = ~ age + stage, data = d, cores = 1,
              frailty = if (frailty) TRUE else NULL, ...)
  }
}

# Each case's fit and the driver's length (sweeps per chain, burn-in
# included): enough for a minimum bulk-ESS in the hundreds.
real <- cases
cases <- list(
  sim1000 = list(fit = sim_case(1000, FALSE), iter = 12000, burnin = 2000),
  sim1000f = list(fit = sim_case(1000, TRUE), iter = 30000, burnin = 5000),
  sim10000 = list(fit = sim_case(10000, FALSE), iter = 12000, burnin = 2000),
  sim10000f = list(fit = sim_case(10000, TRUE), iter = 30000, burnin = 5000),
  colon_rec = list(fit = real$colon_rec, iter = 12000, burnin = 2000),
  pbcseq = list(fit = real$pbcseq, iter = 12000, burnin = 2000),
  colon_recf = list(fit = function(...) real$colon_rec(frailty = TRUE, ...),
                    iter = 30000, burnin = 5000))

# The gradient moves: warm-up and kept iterations per chain, the
# integration time (NA: one step, MALA), the acceptance target and a
# factor on the warm-up windows' lengths: MALA's draws are far more
# correlated than HMC's, and Stan's windows of 25, 50, ... of them gave
# most chains a metric that kept them slow.
movers <- list(
  hmc_T1 = list(warmup = 1000L, iter = 1000L, time = 1, target = 0.8,
                window = 1L),
  hmc_T2 = list(warmup = 1000L, iter = 1000L, time = 2, target = 0.8,
                window = 1L),
  mala = list(warmup = 10000L, iter = 10000L, time = NA, target = 0.574,
              window = 10L))

cpu <- function() {
  t <- proc.time()
  t[["user.self"]] + t[["sys.self"]]
}

# The fit's model, start, proposal and chain seeds where cure_mcmc() would
# start its chains.
chain_input <- function(fit, seed, ...) {
  trace("fit_chains", where = ns, print = FALSE,
        tracer = quote({
          assign("captured", list(m = m, proposal = proposal),
                 envir = globalenv())
          stop("captured")
        }))
  on.exit(untrace("fit_chains", where = ns))
  set.seed(seed)
  try(suppressWarnings(fit(...)), silent = TRUE)
  got <- get("captured", globalenv())
  rm("captured", envir = globalenv())
  got
}

# The target of the continuous block: the log-posterior and its gradient
# over the sampled vector at pen_bd and delta_bd held, on one chain row.
gradient_target <- function(got) {
  m <- got$m
  st <- m$start
  nse <- m$model$n_splines_estimate
  frailty <- m$choice$frailty
  cols <- ns$sampled_columns(nse, length(st$beta), length(st$lambda), frailty)
  chain <- ns$chain_columns(length(st$phi_bd), length(st$beta),
                            length(st$lambda), frailty)
  at <- unlist(lapply(names(cols), function(nm) {
    chain[[nm]][seq_along(cols[[nm]])]
  }), use.names = FALSE)
  # where the driver moves in coordinates on the scale of the cure
  # probability, so do the gradient moves (the same rule as the driver's)
  ll <- m$ll
  scale <- if (frailty && ll$cured_bin > 0L && !ns$layout_episodes(ll)) {
    ns$adaptive_cure_scale(ll$x)
  }
  if (!is.null(scale) && scale$cure_intercept == 0L) scale <- NULL
  list(ll = m$ll, row = matrix(ns$chain_row(st, frailty), 1L), at = at,
       chain = chain, nse = nse, x0 = ns$mode_vector(st, cols),
       coordinates = coordinate_map(scale, cols, nse, length(st$beta),
                                    length(st$lambda)),
       scale = ns$mode_scale(got$proposal, cols), model = m$model,
       seeds = m$seeds,
       names = ns$chain_names(m$layout$nsplines_bd, colnames(m$layout$x),
                              colnames(m$layout$w), frailty),
       rank = m$ll$rank_penalty, penalty = m$ll$penalty_bd)
}

# The map between the parameters x and the driver's coordinates y (NULL:
# none), and the Jacobian dx/dy at y: a shear whose columns are constant
# but for those of omega and frailty2, which enter through g alone, so
# those two are taken by central differences at each point and the others
# once.
coordinate_map <- function(scale, cols, nse, nbeta, nlambda) {
  if (is.null(scale)) return(NULL)
  to_y <- function(x) ns$adaptive_coordinates(x, nse, nbeta, nlambda, scale)
  to_x <- function(y) {
    ns$adaptive_coordinates(y, nse, nbeta, nlambda, scale, inverse = TRUE)
  }
  d <- sum(lengths(cols))
  moving <- c(cols$frailty1, cols$frailty2)
  column <- function(y, j, h) {
    e <- double(d)
    e[j] <- h
    (to_x(y + e) - to_x(y - e)) / (2 * h)
  }
  J0 <- vapply(seq_len(d), function(j) column(double(d), j, 1), double(d))
  jacobian <- function(y) {
    J <- J0
    for (j in moving) J[, j] <- column(y, j, 1e-5)
    J
  }
  list(to_y = to_y, to_x = to_x, jacobian = jacobian)
}

# Stan's warm-up windows for `warmup` iterations: the iterations at which
# the metric is re-estimated.
window_ends <- function(warmup, first = 75L, last = 50L, base = 25L) {
  ends <- integer(0)
  s <- first
  w <- base
  while (s + w <= warmup - last) {
    if (s + 3L * w > warmup - last) w <- warmup - last - s
    ends <- c(ends, s + w)
    s <- s + w
    w <- 2L * w
  }
  ends
}

# One chain of HMC-within-Gibbs (mv$time NA: one leapfrog step, MALA).
gradient_chain <- function(tg, mv, seed) {
  set.seed(seed)
  row <- tg$row
  at <- tg$at
  phi_cols <- tg$chain$phi_bd
  pen_col <- tg$chain$pen_bd
  delta_col <- tg$chain$delta_bd
  d <- length(at)
  r <- tg$rank
  P <- tg$penalty
  nu <- tg$model$nu_bd
  grads <- 0
  map <- tg$coordinates
  # at a point x of the space the moves make (the coordinates, if any):
  # the log-posterior, its gradient there and over the parameters xp, and
  # the Jacobian dxp/dx
  lp_grad <- function(x) {
    grads <<- grads + 1
    xp <- if (is.null(map)) x else map$to_x(x)
    row[at] <<- xp
    out <- .Call(ns$C_logpost_gradient_call, tg$ll, row, 1L)
    gx <- out$gradient[at]
    J <- if (!is.null(map)) map$jacobian(x)
    list(lp = out$lp, g = if (is.null(J)) gx else drop(crossprod(J, gx)),
         gx = gx, xp = xp, J = J)
  }
  x <- if (is.null(map)) tg$x0 else map$to_y(tg$x0)
  cur <- lp_grad(x)
  Lc <- diag(tg$scale, d)  # the metric's factor: covariance Lc Lc'
  # One move at step eps and L steps, in the coordinates z with x = Lc z.
  move <- function(eps, L) {
    p <- stats::rnorm(d)
    h0 <- -cur$lp + sum(p^2) / 2
    xn <- x
    g <- drop(crossprod(Lc, cur$g))
    new <- cur
    for (l in seq_len(L)) {
      p <- p + eps / 2 * g
      xn <- xn + eps * drop(Lc %*% p)
      new <- lp_grad(xn)
      if (!is.finite(new$lp)) return(list(a = 0, divergent = TRUE))
      g <- drop(crossprod(Lc, new$g))
      p <- p + eps / 2 * g
    }
    dh <- (-new$lp + sum(p^2) / 2) - h0
    a <- if (is.finite(dh)) min(1, exp(-dh)) else 0
    if (stats::runif(1) < a) {
      x <<- xn
      cur <<- new
    }
    list(a = a, divergent = !is.finite(dh) || dh > 1000)
  }
  # The driver's full conditionals; the log-posterior is linear in pen_bd.
  gibbs <- function() {
    phi <- row[phi_cols]
    phi[seq_len(tg$nse)] <- cur$xp[seq_len(tg$nse)]
    Pphi <- drop(P %*% phi[seq_len(r)])
    q <- sum(phi[seq_len(r)] * Pphi)
    pen_old <- row[pen_col]
    pen <- stats::rgamma(1, (r + nu) / 2, ((nu + row[delta_col]) + q) / 2)
    row[delta_col] <<- stats::rgamma(1, nu / 2 + tg$model$adelta_bd,
                                     nu * pen / 2 + tg$model$bdelta_bd)
    row[pen_col] <<- pen
    cur$lp <<- cur$lp - (pen - pen_old) * q / 2
    k <- seq_len(tg$nse)
    cur$gx[k] <<- cur$gx[k] - (pen - pen_old) * Pphi[k]
    cur$g <<- if (is.null(cur$J)) cur$gx else drop(crossprod(cur$J, cur$gx))
  }
  steps <- function(eps) {
    if (is.na(mv$time)) 1L else max(1L, min(200L, round(mv$time / eps)))
  }
  # A first step size where one step is accepted about half the time.
  find_eps <- function(eps) {
    keep_x <- x
    keep_cur <- cur
    a <- move(eps, 1L)$a
    up <- a > 0.5
    for (k in 1:20) {
      eps <- if (up) eps * 2 else eps / 2
      a <- move(eps, 1L)$a
      if ((a > 0.5) != up) break
    }
    x <<- keep_x
    cur <<- keep_cur
    eps
  }
  ends <- window_ends(mv$warmup, 75L * mv$window, 50L * mv$window,
                      25L * mv$window)
  W <- matrix(NA_real_, mv$warmup, d)
  t0 <- cpu()
  eps <- find_eps(0.5)
  da <- list(mu = log(10 * eps), hbar = 0, lbar = 0, t = 0)
  start <- 1L
  for (i in seq_len(mv$warmup)) {
    e <- move(eps * stats::runif(1, 0.9, 1.1), steps(eps))
    gibbs()
    W[i, ] <- x
    # dual averaging of log eps (gamma 0.05, t0 10, kappa 0.75)
    da$t <- da$t + 1
    da$hbar <- (1 - 1 / (da$t + 10)) * da$hbar +
      (mv$target - e$a) / (da$t + 10)
    le <- da$mu - sqrt(da$t) / 0.05 * da$hbar
    eta <- da$t^-0.75
    da$lbar <- eta * le + (1 - eta) * da$lbar
    eps <- exp(le)
    if (i %in% ends) {
      n <- i - start + 1L
      S <- stats::cov(W[start:i, , drop = FALSE])
      S <- (n / (n + 5)) * S + (5 / (n + 5)) * 1e-3 * diag(diag(S), d)
      Lc <- t(chol(S))
      start <- i + 1L
      eps <- find_eps(eps)
      da <- list(mu = log(10 * eps), hbar = 0, lbar = 0, t = 0)
    }
  }
  eps <- exp(da$lbar)
  warm_s <- cpu() - t0
  warm_grads <- grads
  L <- steps(eps)
  draws <- matrix(NA_real_, mv$iter, length(row))
  acc <- 0
  div <- 0L
  t0 <- cpu()
  for (i in seq_len(mv$iter)) {
    e <- move(eps * stats::runif(1, 0.9, 1.1), L)
    gibbs()
    acc <- acc + e$a
    div <- div + e$divergent
    draws[i, ] <- row
    draws[i, at] <- cur$xp
  }
  colnames(draws) <- tg$names
  list(draws = draws, warm_s = warm_s, sample_s = cpu() - t0,
       warm_grads = warm_grads, sample_grads = grads - warm_grads,
       accept = acc / mv$iter, eps = eps, L = L, divergent = div,
       row = row)
}

# CPU seconds of one gradient at a chain's last row.
gradient_seconds <- function(tg, row, reps = 400L) {
  t0 <- cpu()
  for (k in seq_len(reps)) .Call(ns$C_logpost_gradient_call, tg$ll, row, 1L)
  (cpu() - t0) / reps
}

# The figures of a list of chains' draws; means with their MCSE.
draw_figures <- function(draws) {
  tab <- ns$convergence_table(draws)
  arr <- simplify2array(draws)  # iterations x parameters x chains
  mc <- vapply(match(tab$parameter, colnames(draws[[1L]])), function(j) {
    x <- matrix(arr[, j, ], dim(arr)[1L])
    c(mean(x), posterior::mcse_mean(x))
  }, double(2))
  colnames(mc) <- tab$parameter
  list(tab = tab, mean = mc[1L, ], mcse = mc[2L, ])
}

rows <- list()
args <- commandArgs(trailingOnly = TRUE)
given <- grepl("^--seed=", args)
seed <- if (any(given)) as.integer(sub("^--seed=", "", args[given][1L])) else 1L
which <- args[!given]
if (length(which) == 0L) which <- names(cases)
for (nm in which) {
  cs <- cases[[nm]]
  set.seed(seed)
  c0 <- cpu()
  fit <- suppressWarnings(cs$fit(iter = cs$iter, burnin = cs$burnin,
                                 thin = 1, threads = 1, verbose = FALSE))
  drv_cpu <- sum(fit$chain_cpu_seconds)
  drv <- draw_figures(fit$draws)
  got <- chain_input(cs$fit, seed, iter = cs$iter, burnin = cs$burnin, thin = 1,
                     threads = 1, verbose = FALSE)
  # the driver's seeds, drawn after the same set.seed()
  stopifnot(identical(got$m$seeds, fit$seeds))
  tg <- gradient_target(got)
  keep <- (cs$iter - cs$burnin) / cs$iter
  base <- drv$tab
  drv_rate <- min(base$ess_bulk) / (drv_cpu * keep)
  rows[[length(rows) + 1L]] <- data.frame(
    case = nm, sampler = "driver", dim = length(tg$at),
    kept = nrow(fit$draws[[1L]]) * length(fit$draws),
    warm_s = round(drv_cpu * (1 - keep), 1),
    sample_s = round(drv_cpu * keep, 1),
    ess_bulk = round(min(base$ess_bulk)),
    at = base$parameter[which.min(base$ess_bulk)],
    ess_tail = round(min(base$ess_tail)), rhat = round(max(base$rhat), 3),
    ess_per_s = round(drv_rate, 1), ratio = 1, outside = NA, eps = NA,
    L = NA, accept = NA, div = NA, worst_z = NA)
  print(rows[[length(rows)]], row.names = FALSE)
  for (mvn in names(movers)) {
    mv <- movers[[mvn]]
    res <- lapply(tg$seeds, function(s) gradient_chain(tg, mv, s))
    gm <- draw_figures(lapply(res, `[[`, "draws"))
    common <- intersect(names(gm$mean), names(drv$mean))
    z <- (gm$mean[common] - drv$mean[common]) /
      sqrt(gm$mcse[common]^2 + drv$mcse[common]^2)
    sample_s <- sum(vapply(res, `[[`, double(1), "sample_s"))
    t_grad <- gradient_seconds(tg, res[[1L]]$row)
    n_grad <- sum(vapply(res, `[[`, double(1), "sample_grads"))
    rate <- min(gm$tab$ess_bulk) / sample_s
    rows[[length(rows) + 1L]] <- data.frame(
      case = nm, sampler = mvn, dim = length(tg$at),
      kept = mv$iter * length(res),
      warm_s = round(sum(vapply(res, `[[`, double(1), "warm_s")), 1),
      sample_s = round(sample_s, 1), ess_bulk = round(min(gm$tab$ess_bulk)),
      at = gm$tab$parameter[which.min(gm$tab$ess_bulk)],
      ess_tail = round(min(gm$tab$ess_tail)),
      rhat = round(max(gm$tab$rhat), 3), ess_per_s = round(rate, 1),
      ratio = round(rate / drv_rate, 2),
      outside = round(max(0, 1 - n_grad * t_grad / sample_s), 2),
      eps = signif(mean(vapply(res, `[[`, double(1), "eps")), 2),
      L = paste(range(vapply(res, `[[`, double(1), "L")), collapse = "-"),
      accept = round(mean(vapply(res, `[[`, double(1), "accept")), 2),
      div = sum(vapply(res, `[[`, double(1), "divergent")),
      worst_z = round(z[which.max(abs(z))], 2))
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
cat("\nsample_s, warm_s: CPU seconds summed over 4 chains; ess_per_s: min",
    "bulk-ESS per CPU-second of sampling; ratio: to the driver's;",
    "outside: share of sampling CPU outside the gradient; worst_z: the",
    "largest |mean difference| / combined MCSE against the driver\n")
