# The unnormalised log-posterior of the cure model at one parameter state.
# `data` is a data layout as run_promtimectd() takes it, plus the two prior
# standard deviations sd_cov and sd_frailty: they belong to the model, not
# to the state, and stay fixed along a chain.
log_posterior <- function(data, state) {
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
  if (!is.list(state)) stop("'state' must be a list", call. = FALSE)
  nbeta <- ncol_of(data$x)
  nlambda <- ncol_of(data$w)
  # An empty vector may be given as NULL.
  beta <- if (is.null(state$beta)) double() else state$beta
  lambda <- if (is.null(state$lambda)) double() else state$lambda
  phi_bd <- if (is.null(state$phi_bd)) double() else state$phi_bd
  check_vector(phi_bd, data$nsplines_bd, "state$phi_bd")
  check_vector(beta, nbeta, "state$beta")
  check_vector(lambda, nlambda, "state$lambda")
  for (nm in c("pen_bd", "frailty1", "frailty2")) {
    check_vector(state[[nm]], 1L, paste0("state$", nm))
  }
  state$phi_bd <- phi_bd
  state$beta <- beta
  state$lambda <- lambda
  do.call(".Call", c(list(C_logpost_call), logpost_args(data, state)))
}

# The 26 arguments of logpost_, by name and in order, each of the type the
# routine reads: the data arrays of `data` (a layout with sd_cov and
# sd_frailty) and the parameters of `state`.
logpost_args <- function(data, state) {
  nothing <- function(v) if (is.null(v)) double() else v
  runs <- layout_args(data)
  c(runs$records,
    list(nsplines_bd = as.integer(data$nsplines_bd),
         rank_penalty = as.integer(data$rank_penalty),
         phi_bd = as.double(nothing(state$phi_bd))),
    runs$baseline,
    list(pen_bd = as.double(state$pen_bd),
         frailty1 = as.double(state$frailty1),
         frailty2 = as.double(state$frailty2),
         x = as_double(nothing(data$x)),
         beta = as.double(nothing(state$beta)),
         nbeta = ncol_of(data$x),
         w = as_double(nothing(data$w)),
         lambda = as.double(nothing(state$lambda)),
         nlambda = ncol_of(data$w),
         sd_cov = as.double(data$sd_cov),
         sd_frailty = as.double(data$sd_frailty)))
}

# The log-posterior at each row of `draws` (columns in the chain's order),
# and with per_subject = TRUE also each draw's per-subject log-likelihood
# terms, as list(lp, terms).
log_posterior_draws <- function(ll, draws, per_subject = FALSE) {
  draws <- as.matrix(draws)
  storage.mode(draws) <- "double"
  .Call(C_logpost_draws_call, ll, draws, per_subject)
}
