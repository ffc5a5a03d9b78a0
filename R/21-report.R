# The figures summary() and print() report: the parameters' table, the
# latent distribution at the end of follow-up, and the cure probabilities
# and the sample's cure fraction.

# The follow-up figures (summary_follow_up()) as lines.
summary_follow_up_lines <- function(f) {
  c(sprintf(paste0("Latent distribution at the end of follow-up (tau = %s) ",
                   "for a typical subject: F(tau) = %.3g (posterior mean; ",
                   "median %.3g) [%.3g, %.3g]"),
            format(f$tau, digits = 4), f$mean, f$median, f$lower, f$upper),
    if (f$mean < 0.95) {
      paste0("F(tau) is below 0.95: the latent distribution has not reached ",
             "1 by the end of follow-up, so the cure probability ",
             "extrapolates beyond the data; read the population survival at ",
             "tau instead (predict(type = \"cure\"), column surv_tau), or ",
             "fit with a cure threshold ('cure_threshold').")
    })
}

# What the fit says about cure: the threshold, the sample's cure fraction
# (the mean over the subjects of their cure probabilities, draw by draw)
# beside the Kaplan-Meier estimate at the threshold of the subjects' last
# theta records, the check of the plateau at the threshold (check = TRUE;
# see threshold_check()), and the data's own follow-up diagnostic.
summary_cure <- function(object, level, check = FALSE) {
  threshold <- fit_threshold_of(object)
  out <- list(threshold = threshold, follow_up = object$design$follow_up,
              given = isTRUE(object$design$threshold_given))
  cd <- object$cure_draws
  if (is.null(cd)) cd <- summary_cure_draws(object)
  if (is.null(cd)) return(out)
  a <- (1 - level) / 2
  q <- stats::quantile(cd$draws, c(a, 1 - a), names = FALSE)
  out$fraction <- c(estimate = mean(cd$draws), lower = q[1L], upper = q[2L])
  out$km <- km_at(object$subject_time, object$subject_events, threshold,
                  level)
  out$level <- level
  out$episodes <- cd$episodes
  if (check) out$check <- threshold_check(object)
  out
}

# Draws of the sample's cure fraction under a cure threshold (NULL without
# one, or without the data): each subject's cure probability given its
# earlier theta records (the survival at its last record's start, L of
# their theta F), which is what the Kaplan-Meier curve of the subjects'
# last records estimates too; with one theta record a subject, the plain
# cure probability. Computed when summary() asks for them, not when the
# fit is made: over every subject they cost as much as a short run.
summary_cure_draws <- function(object, ndraws = NULL) {
  threshold <- fit_threshold_of(object)
  if (!is.finite(threshold) || is.null(object$data) ||
      is.null(object$subject_time)) {
    return(NULL)
  }
  # about 2e7 subject-draws at most, so that large fits stay quick
  if (is.null(ndraws)) {
    ndraws <- max(50L, min(500L, 2e7 %/% length(object$subject_time)))
  }
  d <- predict_draws(object, ndraws)
  paths <- predict_paths(object, object$data, object$id, "data")
  w <- predict_matrix(object, object$data, "latent")
  base <- predict_baseline(object, d)
  sums <- predict_survival(paths, w, d, base, c(0, threshold),
                           function(s, rows) {
                             at0 <- seq(1L, nrow(s), by = 2L)
                             colSums(s[at0 + 1L, , drop = FALSE] /
                                       s[at0, , drop = FALSE])
                           })
  list(draws = Reduce(`+`, sums) / paths$nsubjects,
       episodes = any(duplicated(paths$theta_subject)))
}

summary_cure_lines <- function(cu) {
  fu <- cu$follow_up
  if (!is.finite(cu$threshold)) {
    lines <- paste0("No cure threshold (cure_threshold = Inf): the cure ",
                    "probability rests on the latent distribution reaching ",
                    "1 by itself.")
  } else {
    at <- format(cu$threshold, digits = 4)
    why <- if (cu$given) "" else if (!is.null(fu) &&
                                      isTRUE(fu$t_star == cu$threshold)) {
      " (the largest event time)"
    } else {
      ""
    }
    lines <- sprintf(paste0("Cure threshold at time %s%s: assumes that anyone ",
                            "event-free at time %s is cured."), at, why, at)
    if (!is.null(cu$fraction)) {
      fraction <- sprintf(paste0(
        "Cure fraction of the sample (mean cure probability over the ",
        "subjects%s): %.3f [%.3f, %.3f]"),
        if (isTRUE(cu$episodes)) ", given their earlier theta records" else "",
        cu$fraction[["estimate"]], cu$fraction[["lower"]],
        cu$fraction[["upper"]])
      # survfit's log interval is not defined at 0
      lines <- c(lines, if (cu$km[["estimate"]] > 0) {
        sprintf("%s; Kaplan-Meier at time %s: %.3f [%.3f, %.3f] (%g%% intervals)",
                fraction, at, cu$km[["estimate"]], cu$km[["lower"]],
                cu$km[["upper"]], 100 * cu$level)
      } else {
        sprintf(paste0("%s (%g%% interval); Kaplan-Meier at time %s: 0 (no ",
                       "subject event-free at time %s)"),
                fraction, 100 * cu$level, at, at)
      }, threshold_check_lines(cu$check, cu$level))
    }
  }
  if (!is.null(fu)) lines <- c(lines, follow_up_lines(fu))
  lines
}

# The table of summary(): a row per parameter in `cols`, with the mean,
# sd, the quantiles of the central interval of probability `level` and the
# median, and the posterior package's MCSE, R-hat and ESS (NA for a
# parameter held fixed or with fewer than 4 draws a chain), and the
# bulk-ESS per second of the chains' wall time and of their CPU time. tidy()
# reads its figures from here too.
summary_table <- function(object, cols, level) {
  draws <- lapply(object$draws, function(d) d[, cols, drop = FALSE])
  d <- do.call(rbind, draws)
  a <- (1 - level) / 2
  q <- t(apply(d, 2L, stats::quantile, probs = c(a, 0.5, 1 - a)))
  per <- function(f) {
    vapply(cols, function(p) {
      m <- vapply(draws, function(x) x[, p], double(nrow(draws[[1L]])))
      m <- matrix(m, ncol = length(draws))
      if (stats::var(as.vector(m)) == 0 || nrow(m) < 4L) NA_real_ else f(m)
    }, double(1))
  }
  ess <- per(posterior::ess_bulk)
  tab <- cbind(mean = colMeans(d), sd = apply(d, 2L, stats::sd), q,
               mcse_mean = per(posterior::mcse_mean),
               rhat = per(posterior::rhat), ess_bulk = ess,
               ess_tail = per(posterior::ess_tail),
               ess_per_s = ess / sum(object$chain_seconds),
               ess_per_cpu_s = ess / summary_cpu_seconds(object))
  colnames(tab)[3:5] <- paste0(100 * c(a, 0.5, 1 - a), "%")
  tab
}

# The CPU seconds of the fit's chains, summed (NA for fits made before
# they were recorded).
summary_cpu_seconds <- function(object) {
  cpu <- object$chain_cpu_seconds
  if (is.null(cpu)) NA_real_ else sum(cpu)
}
