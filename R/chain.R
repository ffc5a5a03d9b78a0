# One chain of the compiled sampler. `layout` is the data layout (a list with
# the elements number_of_subject, number_of_record_theta, number_of_record_cox,
# number_of_measurement_psubject, event, begin, nsplines_bd, rank_penalty,
# sb_bd, sbm_bd, nbins, width, upto, penalty_bd, x, w); `init` the starting
# values (phi_bd, pen_bd, delta_bd, frailty1, frailty2, beta, lambda);
# `proposal` the proposal covariances (sigma_phi_bd, sigma_beta, sigma_lambda)
# and starting scales (sd_phi_bd, sd_beta, sd_lambda, sd_frailty1,
# sd_frailty2); `settings` iteration, updatesd, n_splines_estimate, nu_bd,
# adelta_bd, bdelta_bd, sd_cov, sd_frailty. With `seed`, the library's own
# uniform stream is restarted from it first. `reference = TRUE` scores every
# proposal with a full evaluation of the log-posterior.
run_promtimectd <- function(layout, init, proposal, settings, seed = NULL,
                            reference = FALSE) {
  check_layout_lengths(layout)
  nspl <- as.integer(layout$nsplines_bd)
  nbeta <- ncol_of(layout$x)
  nlambda <- ncol_of(layout$w)
  it <- as.integer(settings$iteration)
  nse <- as.integer(settings$n_splines_estimate)
  check_scalar_count(it, "iteration")
  check_scalar_count(nse, "n_splines_estimate")
  check_scalar_count(settings$updatesd, "updatesd")
  if (nse > nspl) {
    stop("'n_splines_estimate' must be at most the number of splines (",
         nspl, ")", call. = FALSE)
  }
  check_numeric(init$phi_bd, nspl, "init$phi_bd")
  check_numeric(init$beta, nbeta, "init$beta")
  check_numeric(init$lambda, nlambda, "init$lambda")
  for (nm in c("pen_bd", "delta_bd", "frailty1", "frailty2")) {
    check_numeric(init[[nm]], 1L, paste0("init$", nm))
  }
  check_square(proposal$sigma_phi_bd, nse, "proposal$sigma_phi_bd")
  check_square(proposal$sigma_beta, nbeta, "proposal$sigma_beta")
  check_square(proposal$sigma_lambda, nlambda, "proposal$sigma_lambda")
  sds <- c("sd_phi_bd", "sd_beta", "sd_lambda", "sd_frailty1", "sd_frailty2")
  for (nm in sds) check_numeric(proposal[[nm]], 1L, paste0("proposal$", nm))
  for (nm in c("nu_bd", "adelta_bd", "bdelta_bd", "sd_cov", "sd_frailty")) {
    check_numeric(settings[[nm]], 1L, paste0("settings$", nm))
  }
  if (!is.null(seed)) {
    .Fortran(C_unifseed, as.integer(seed))
  }
  routine <- if (isTRUE(reference)) C_promtimectd_reference else C_promtimectd
  res <- .Fortran(routine,
    iteration = it,
    updatesd = as.integer(settings$updatesd),
    number_of_subject = as.integer(layout$number_of_subject),
    number_of_record_theta = as.integer(layout$number_of_record_theta),
    number_of_record_cox = as.integer(layout$number_of_record_cox),
    number_of_measurement_psubject = as.integer(layout$number_of_measurement_psubject),
    event = as_double(layout$event),
    begin = as_double(layout$begin),
    nsplines_bd = nspl,
    n_splines_estimate = nse,
    rank_penalty = as.integer(layout$rank_penalty),
    phi_bd = matrix(0, it, nspl),
    phi_bd_init = as.double(init$phi_bd),
    sb_bd = as_double(layout$sb_bd),
    sbm_bd = as_double(layout$sbm_bd),
    nbins = as.integer(layout$nbins),
    width = as.double(layout$width),
    upto = as.integer(layout$upto),
    penalty_bd = as_double(layout$penalty_bd),
    pen_bd = double(it + 1L),
    pen_bd_init = as.double(init$pen_bd),
    nu_bd = as.double(settings$nu_bd),
    delta_bd = double(it + 1L),
    delta_bd_init = as.double(init$delta_bd),
    adelta_bd = as.double(settings$adelta_bd),
    bdelta_bd = as.double(settings$bdelta_bd),
    frailty1 = double(it),
    frailty1_init = as.double(init$frailty1),
    frailty2 = double(it),
    frailty2_init = as.double(init$frailty2),
    x = as_double(layout$x),
    beta = matrix(0, it, nbeta),
    beta_init = as.double(init$beta),
    nbeta = nbeta,
    w = as_double(layout$w),
    lambda = matrix(0, it, nlambda),
    lambda_init = as.double(init$lambda),
    nlambda = nlambda,
    sd_cov = as.double(settings$sd_cov),
    sd_frailty = as.double(settings$sd_frailty),
    phi_bd_init_sd_prop = as.double(proposal$sd_phi_bd),
    beta_init_sd_prop = as.double(proposal$sd_beta),
    lambda_init_sd_prop = as.double(proposal$sd_lambda),
    frailty1_init_sd_prop = as.double(proposal$sd_frailty1),
    frailty2_init_sd_prop = as.double(proposal$sd_frailty2),
    accept = matrix(0L, it, 5L),
    sigma_phi_bd = as.double(proposal$sigma_phi_bd),
    sigma_beta = as.double(proposal$sigma_beta),
    sigma_lambda = as.double(proposal$sigma_lambda),
    NAOK = TRUE)
  colnames(res$accept) <- c("phi_bd", "beta", "lambda", "frailty1", "frailty2")
  res[c("phi_bd", "pen_bd", "delta_bd", "frailty1", "frailty2", "beta",
        "lambda", "accept")]
}

# .Fortran copies every argument anyway; the large data arrays that are
# already doubles are not copied once more beforehand (NULL becomes double()).
as_double <- function(v) if (is.double(v)) v else as.double(v)

ncol_of <- function(m) {
  if (is.null(m)) 0L else if (is.matrix(m)) ncol(m) else 1L
}

check_scalar_count <- function(v, name) {
  if (!is.numeric(v) || length(v) != 1L || is.na(v) || v < 0 ||
      v != round(v) || v > .Machine$integer.max) {
    stop("'", name, "' must be a single non-negative whole number",
         call. = FALSE)
  }
}

check_numeric <- function(v, n, name) {
  if (!is.numeric(v) || length(v) != n) {
    stop("'", name, "' must be a numeric vector of length ", n, call. = FALSE)
  }
}

check_square <- function(m, n, name) {
  if (!is.numeric(m) || length(m) != n * n ||
      (n > 0 && (!is.matrix(m) || nrow(m) != n || ncol(m) != n))) {
    stop("'", name, "' must be a ", n, " x ", n, " numeric matrix",
         call. = FALSE)
  }
}

# Lengths of the layout's arrays against its counts: the compiled routines
# cannot see the length of an R vector, so this is what keeps them inside.
check_layout_lengths <- function(layout) {
  if (!is.list(layout)) stop("'layout' must be a list", call. = FALSE)
  counts <- c("number_of_subject", "number_of_record_theta",
              "number_of_record_cox", "nsplines_bd", "rank_penalty", "nbins")
  for (nm in counts) check_scalar_count(layout[[nm]], paste0("layout$", nm))
  ns <- layout$number_of_subject
  nt <- layout$number_of_record_theta
  nc <- layout$number_of_record_cox
  np <- layout$nsplines_bd
  nr <- layout$rank_penalty
  nb <- layout$nbins
  check_numeric(layout$number_of_measurement_psubject, ns,
                "layout$number_of_measurement_psubject")
  check_numeric(layout$event, nc, "layout$event")
  check_numeric(layout$begin, nc, "layout$begin")
  check_numeric(layout$upto, nc, "layout$upto")
  check_numeric(layout$sb_bd, nc * np, "layout$sb_bd")
  check_numeric(layout$sbm_bd, nb * np, "layout$sbm_bd")
  check_numeric(layout$width, 1L, "layout$width")
  check_numeric(layout$penalty_bd, nr * nr, "layout$penalty_bd")
  if (!is.null(layout$x)) check_numeric(layout$x, nt * ncol_of(layout$x), "layout$x")
  if (!is.null(layout$w)) check_numeric(layout$w, nc * ncol_of(layout$w), "layout$w")
  invisible(layout)
}
