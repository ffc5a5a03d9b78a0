# The unnormalised log-posterior of the cure model at one parameter state,
# of the model that a fit or a layout describes: the cure threshold (the
# layout's cured_bin) and the frailty choice included. `data` is a fit, or a
# data layout as layout_build() makes it plus the two prior standard
# deviations sd_cov and sd_frailty (they belong to the model, not to the
# state, and stay fixed along a chain) and optionally `frailty`. Evaluated by
# the draws' evaluator, which reads the model's options from the layout
# list; logpost_'s arguments have no place for them.
log_posterior <- function(data, state) {
  if (inherits(data, "cure_mcmc")) {
    ll <- data$layout
    if (is.numeric(state) && !is.null(names(state))) {
      return(log_posterior_draws(ll, log_posterior_fit_row(data, state)))
    }
    if (!is.list(state)) {
      stop("'state' must be a list of the parameters, or a named draw of ",
           "the fit (a row of as.matrix(fit))", call. = FALSE)
    }
  } else {
    log_posterior_check_data(data)
    ll <- layout_list(data, data$sd_cov, data$sd_frailty,
                      if (is.null(data$frailty)) TRUE else data$frailty)
  }
  state <- log_posterior_state(state, ll)
  log_posterior_draws(ll, matrix(chain_row(state, ll$frailty), 1L))
}

# The layout given as `data`, with its prior sds and model options.
log_posterior_check_data <- function(data) {
  # The layout checks name the elements of a `layout`; here it is `data`.
  tryCatch({
    check_layout_lengths(data)
    check_layout_invariants(data)
  }, error = function(e) {
    stop(gsub("'layout([$'])", "'data\\1", conditionMessage(e)),
         call. = FALSE)
  })
  for (nm in c("x", "w")) {
    m <- data[[nm]]
    if (!is.null(m) && (!is.numeric(m) || (!is.null(dim(m)) && !is.matrix(m)))) {
      stop("'data$", nm, "' must be NULL or a numeric matrix", call. = FALSE)
    }
  }
  check_shape(data$x, data$number_of_record_theta, NULL, "data$x")
  check_shape(data$w, data$number_of_record_cox, NULL, "data$w")
  check_shape(data$sb_bd, data$number_of_record_cox, data$nsplines_bd,
              "data$sb_bd")
  check_shape(data$sbm_bd, data$nbins, data$nsplines_bd, "data$sbm_bd")
  check_shape(data$penalty_bd, data$rank_penalty, data$rank_penalty,
              "data$penalty_bd")
  for (nm in c("sd_cov", "sd_frailty")) {
    check_vector(data[[nm]], 1L, paste0("data$", nm))
  }
  if (!is.null(data$cured_bin)) {
    check_number(data$cured_bin, "data$cured_bin", 0, data$nbins,
                 whole = TRUE, what = paste0(
                   "a single whole number from 0 (no cure threshold) to ",
                   "'data$nbins' (", data$nbins, ")"))
  }
  if (!is.null(data$frailty)) check_flag(data$frailty, "data$frailty")
  invisible(data)
}

# The state as chain_row() takes it, checked against the layout list's
# counts. Without a frailty its two parameters are not part of the model:
# they may be left out, and are 0 (so that no prior term of theirs counts).
log_posterior_state <- function(state, ll) {
  if (!is.list(state)) stop("'state' must be a list", call. = FALSE)
  # An empty vector may be given as NULL.
  for (nm in c("phi_bd", "beta", "lambda")) {
    if (is.null(state[[nm]])) state[[nm]] <- double()
  }
  check_vector(state$phi_bd, ll$nsplines_bd, "state$phi_bd")
  check_vector(state$beta, ll$nbeta, "state$beta")
  check_vector(state$lambda, ll$nlambda, "state$lambda")
  check_vector(state$pen_bd, 1L, "state$pen_bd")
  for (nm in frailty_names) {
    if (!ll$frailty && is.null(state[[nm]])) state[[nm]] <- 0
    check_vector(state[[nm]], 1L, paste0("state$", nm))
    if (!ll$frailty && !identical(as.double(state[[nm]]), 0)) {
      stop("'state$", nm, "' must be 0 or left out: the model has no ",
           "frailty", call. = FALSE)
    }
  }
  # delta_bd, the penalty's hyperparameter, is not a term of the density
  list(phi_bd = as.double(state$phi_bd), pen_bd = as.double(state$pen_bd),
       delta_bd = 0, beta = as.double(state$beta),
       lambda = as.double(state$lambda),
       frailty1 = as.double(state$frailty1),
       frailty2 = as.double(state$frailty2))
}

# A named draw of a fit (a row of as.matrix(fit)) as a row of its chain.
log_posterior_fit_row <- function(fit, state) {
  cols <- colnames(fit$draws[[1L]])
  missing <- setdiff(cols, names(state))
  if (length(missing) > 0L) {
    stop("'state' given as a named vector must name every parameter of the ",
         "fit, as a row of as.matrix() does; it lacks ",
         paste(utils::head(missing, 3L), collapse = ", "),
         if (length(missing) > 3L) ", ...", call. = FALSE)
  }
  matrix(as.double(state[cols]), 1L, dimnames = list(NULL, cols))
}
