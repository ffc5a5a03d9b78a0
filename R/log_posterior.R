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
  check_matrix_shape(data$x, data$number_of_record_theta, NULL, "data$x")
  check_matrix_shape(data$w, data$number_of_record_cox, NULL, "data$w")
  check_matrix_shape(data$sb_bd, data$number_of_record_cox, data$nsplines_bd,
                     "data$sb_bd")
  check_matrix_shape(data$sbm_bd, data$nbins, data$nsplines_bd, "data$sbm_bd")
  check_matrix_shape(data$penalty_bd, data$rank_penalty, data$rank_penalty,
                     "data$penalty_bd")
  for (nm in c("sd_cov", "sd_frailty")) {
    check_numeric(data[[nm]], 1L, paste0("data$", nm))
  }
  if (!is.list(state)) stop("'state' must be a list", call. = FALSE)
  nbeta <- ncol_of(data$x)
  nlambda <- ncol_of(data$w)
  # An empty vector may be given as NULL.
  beta <- if (is.null(state$beta)) double() else state$beta
  lambda <- if (is.null(state$lambda)) double() else state$lambda
  phi_bd <- if (is.null(state$phi_bd)) double() else state$phi_bd
  check_numeric(phi_bd, data$nsplines_bd, "state$phi_bd")
  check_numeric(beta, nbeta, "state$beta")
  check_numeric(lambda, nlambda, "state$lambda")
  for (nm in c("pen_bd", "frailty1", "frailty2")) {
    check_numeric(state[[nm]], 1L, paste0("state$", nm))
  }
  .Call(C_logpost_call,
        as.integer(data$number_of_subject),
        as.integer(data$number_of_record_theta),
        as.integer(data$number_of_record_cox),
        as.integer(data$number_of_measurement_psubject),
        as.double(data$event),
        as.double(data$begin),
        as.integer(data$nsplines_bd),
        as.integer(data$rank_penalty),
        as.double(phi_bd),
        as.double(data$sb_bd),
        as.double(data$sbm_bd),
        as.integer(data$nbins),
        as.double(data$width),
        as.integer(data$upto),
        as.double(data$penalty_bd),
        as.double(state$pen_bd),
        as.double(state$frailty1),
        as.double(state$frailty2),
        as.double(if (is.null(data$x)) double() else data$x),
        as.double(beta),
        nbeta,
        as.double(if (is.null(data$w)) double() else data$w),
        as.double(lambda),
        nlambda,
        as.double(data$sd_cov),
        as.double(data$sd_frailty))
}

# A matrix argument given as a matrix must have the stated dimensions (NULL
# for any); a plain vector is taken as filled column by column, its length
# already checked.
check_matrix_shape <- function(m, nrow, ncol, name) {
  if (is.matrix(m) && (nrow(m) != nrow || (!is.null(ncol) && ncol(m) != ncol))) {
    stop("'", name, "' must be a ", nrow, " x ",
         if (is.null(ncol)) "k" else ncol, " matrix, not ",
         nrow(m), " x ", ncol(m), call. = FALSE)
  }
}
