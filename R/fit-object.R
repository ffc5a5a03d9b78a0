# The fit object that cure_mcmc() returns, read by the methods through the
# accessors below. Each setting is kept once: the frailty flag and the
# normal priors' scales in the layout the compiled evaluation reads, the
# cure threshold in the design, the penalty's priors in the settings.

# The prior settings of a fit: the scales of the normal priors of the
# coefficients and the frailty, and the penalty's priors.
fit_priors <- function(object) {
  c(object$layout[c("sd_cov", "sd_frailty")],
    object$settings[c("nu_bd", "adelta_bd", "bdelta_bd")])
}

# Whether the fit's model has a frailty (older fits always had one).
fit_has_frailty <- function(object) !identical(object$layout$frailty, FALSE)

# The fit's cure threshold (Inf for none, as in fits made without one).
fit_threshold_of <- function(object) {
  t <- object$design$threshold
  if (is.null(t)) Inf else t
}

# The end of the baseline hazard's range.
fit_time_end <- function(object) {
  baseline_end(fit_threshold_of(object), object$design$tmax)
}

