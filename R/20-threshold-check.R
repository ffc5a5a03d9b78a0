# A posterior predictive check of the plateau at the cure threshold T: the
# Kaplan-Meier estimate at T of data sets replicated by posterior_predict()
# (censored as the data are) against the data's own, and the drop of the
# model's survival at T, where F jumps to 1. Under a model that describes
# the plateau the data's estimate is an ordinary one among the replicates';
# a model whose latent distribution is still far from 1 just before T puts
# a cliff there, which the few subjects at risk at T contradict.

# The check of a fit with a cure threshold and its data (NULL otherwise),
# from `ndraws` draws, one replicated data set each; by default 400 for up
# to 1,000 subjects and fewer for more, at least 100. R's generator runs
# from a seed derived from the fit's seeds and is left as it was, so that
# summary() and pp_check() give the same figures every time, and neither
# disturbs the user's stream.
threshold_check <- function(object, ndraws = NULL) {
  threshold <- fit_threshold_of(object)
  if (!is.finite(threshold) || is.null(object$data) ||
      is.null(object$subject_time) || !any(object$subject_events == 1)) {
    return(NULL)
  }
  n <- length(object$subject_time)
  if (is.null(ndraws)) ndraws <- max(100L, min(400L, 4e5 %/% n))
  check_number(ndraws, "ndraws", 1, whole = TRUE)
  with_check_seed(object, {
    d <- predict_draws(object, ndraws)
    nd <- predict_newdata(object, NULL)
    # a coarser grid than posterior_predict()'s: Kaplan-Meier at T hangs on
    # the order of events and censoring times only, which moves little
    sim <- predict_simulate(object, nd, object$id, d, censor = TRUE,
                            ngrid = 101L, ngeo = 21L)
    cliff <- threshold_cliff(object, d, sim$y, sim$status)
  })
  km_rep <- km_rows(sim$time, sim$event, threshold)
  km_obs <- km_at(sim$y, sim$status, threshold)[["estimate"]]
  list(threshold = threshold, observed = km_obs, replicated = km_rep,
       p = mean(km_rep <= km_obs), cliff = cliff)
}

# Evaluates expr with R's generator seeded from the fit's seeds (a tag no
# refit of loo() or kfold() takes), then puts the generator back.
with_check_seed <- function(object, expr) {
  restore_rng <- rng_restorer()
  on.exit(restore_rng())
  set.seed(refit_seed(object$seeds, 0))
  expr
}

# Kaplan-Meier survival at t of each row's data set (times and events, a
# row per data set). Sorted with events before censoring at tied times, the
# k-th subject leaves a risk set of n - k + 1; tied events telescope to
# survfit()'s (n - d) / n.
km_rows <- function(time, event, t) {
  n <- ncol(time)
  at_risk <- n - seq_len(n) + 1
  vapply(seq_len(nrow(time)), function(i) {
    o <- order(time[i, ], -event[i, ])
    hit <- event[i, o] == 1 & time[i, o] <= t
    prod(1 - 1 / at_risk[hit])
  }, double(1))
}

# The drop at T, draw by draw: the subjects' mean survival on their last
# theta record's clock just before T and at T (given their earlier
# records, as the cure fraction is), and, among the subjects at risk at T
# (followed to T or beyond), the events the model puts at T, where F jumps
# to 1, against those observed there. `replicated` is the count of each
# draw's replicate, for the predictive p-value.
threshold_cliff <- function(object, d, y, status) {
  threshold <- fit_threshold_of(object)
  paths <- predict_paths(object, object$data, object$id, "data")
  w <- predict_matrix(object, object$data, "latent")
  base <- predict_baseline(object, d)
  just_before <- threshold * (1 - 1e-9)
  s <- do.call(rbind, predict_survival(paths, w, d, base,
                                       c(0, just_before, threshold),
                                       function(s, rows) s))
  at0 <- seq(1L, nrow(s), by = 3L)
  before <- s[at0 + 1L, , drop = FALSE] / s[at0, , drop = FALSE]
  at <- s[at0 + 2L, , drop = FALSE] / s[at0, , drop = FALSE]
  risk <- y >= threshold
  b <- before[risk, , drop = FALSE]
  # a survival that has underflowed to 0 just before T is an event at T
  q <- ifelse(b > 0, 1 - at[risk, , drop = FALSE] / b, 1)
  q <- pmin(pmax(q, 0), 1)
  replicated <- colSums(matrix(stats::rbinom(length(q), 1L, q), nrow(q)))
  list(before = colMeans(before), at = colMeans(at),
       km_before = km_at(y, status, just_before)[["estimate"]],
       n_risk = sum(risk), expected = colSums(q),
       observed = sum(risk & y == threshold & status == 1),
       replicated = replicated)
}

# Whether the check finds a conflict: the data's Kaplan-Meier estimate at T
# outside the central 95% of the replicates', or fewer events at T than
# 97.5% of the model's replicates put there.
threshold_conflict <- function(chk) {
  cl <- chk$cliff
  list(km = chk$p < 0.025 || chk$p > 0.975,
       cliff = mean(cl$replicated <= cl$observed) < 0.025)
}

# Lines for summary(), below the cure fraction's.
threshold_check_lines <- function(chk, level = 0.95) {
  if (is.null(chk)) return(character(0))
  a <- (1 - level) / 2
  band <- function(v, fmt) {
    q <- stats::quantile(v, c(a, 1 - a), names = FALSE)
    sprintf(paste0(fmt, " [", fmt, ", ", fmt, "]"), mean(v), q[1L], q[2L])
  }
  cl <- chk$cliff
  at <- format(chk$threshold, digits = 4)
  lines <- c(
    sprintf(paste0("Check of the plateau: Kaplan-Meier at time %s of %d data ",
                   "sets replicated from the fit (censored as the data are): ",
                   "%s; the data's %.3f is at or above %.1f%% of them"),
            at, length(chk$replicated), band(chk$replicated, "%.3f"),
            chk$observed, 100 * chk$p),
    sprintf(paste0("At the threshold: model survival (mean over the ",
                   "subjects) %s just before it, %s at it; Kaplan-Meier ",
                   "%.3f and %.3f; events at time %s among the %d subject%s ",
                   "at risk there: %s expected, %d observed"),
            band(cl$before, "%.3f"), band(cl$at, "%.3f"), cl$km_before,
            chk$observed, at, cl$n_risk, if (cl$n_risk == 1L) "" else "s",
            band(cl$expected, "%.1f"), cl$observed))
  conflict <- threshold_conflict(chk)
  if (conflict$km || conflict$cliff) {
    what <- c(
      if (conflict$km) {
        sprintf(paste0("the data's Kaplan-Meier estimate at the threshold ",
                       "lies %s the replicates' 95%% range"),
                if (chk$p > 0.5) "above" else "below")
      },
      if (conflict$cliff) {
        paste0("the model puts more events at the threshold than the ",
               "subjects at risk there show")
      })
    lines <- c(lines, paste0(
      "Conflict: ", paste(what, collapse = ", and "), ". The model or its ",
      "threshold does not describe the plateau: where the latent ",
      "distribution F is still far from 1 just before the threshold, F's ",
      "jump to 1 there turns the survivors who are not cured into events ",
      "at once, and the cure fraction is then not the plateau of the data. ",
      "Read the cure fraction with care; a later threshold ",
      "(update(fit, cure_threshold = ...)), cure_threshold = Inf, or fewer ",
      "latent covariates show how much it depends on the threshold."))
  }
  lines
}

# pp_check(type = "stat_km_threshold"): the replicates' Kaplan-Meier at T
# against the data's, as bayesplot's ppc_stat() draws a statistic.
threshold_check_plot <- function(chk, ...) {
  at <- format(chk$threshold, digits = 4)
  args <- list(...)
  # 30 bins over the values unless the caller chose, without ggplot's note
  # that it chose so
  span <- diff(range(chk$replicated, chk$observed))
  if (!any(c("binwidth", "breaks") %in% names(args)) && span > 0) {
    args$binwidth <- span / 30
  }
  p <- do.call(bayesplot::ppc_stat,
               c(list(chk$observed, matrix(chk$replicated, ncol = 1L),
                      stat = "identity"), args))
  p + ggplot2::guides(fill = ggplot2::guide_legend(
    order = 1, title = paste0("Kaplan-Meier at ", at))) +
    bayesplot::xaxis_title(TRUE) +
    ggplot2::labs(x = paste0("Kaplan-Meier survival at the cure threshold (",
                             at, ")"),
                  subtitle = sprintf(paste0("%d replicated data sets; the ",
                                            "data's value is at or above ",
                                            "%.1f%% of them"),
                                     length(chk$replicated), 100 * chk$p))
}
