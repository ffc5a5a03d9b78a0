# The blockwise sampler promtimectd_: its argument list and one chain
# through it.

# The sweeps `keep` of a run of the sampler as rows of a chain. pen_bd and
# delta_bd carry their starting value in entry 1, so sweep k is entry k + 1.
chain_draws <- function(run, keep) {
  cols <- chain_columns(ncol(run$phi_bd), ncol(run$beta), ncol(run$lambda))
  d <- matrix(0, length(keep), max(unlist(cols)))
  d[, cols$phi_bd] <- run$phi_bd[keep, , drop = FALSE]
  d[, cols$pen_bd] <- run$pen_bd[keep + 1L]
  d[, cols$delta_bd] <- run$delta_bd[keep + 1L]
  d[, cols$beta] <- run$beta[keep, , drop = FALSE]
  d[, cols$lambda] <- run$lambda[keep, , drop = FALSE]
  d[, cols$frailty1] <- run$frailty1[keep]
  d[, cols$frailty2] <- run$frailty2[keep]
  d
}

# The state at the end of a run, as starting values for the next one.
chain_last_state <- function(run) {
  it <- nrow(run$beta)
  list(phi_bd = run$phi_bd[it, ], pen_bd = run$pen_bd[it + 1L],
       delta_bd = run$delta_bd[it + 1L], frailty1 = run$frailty1[it],
       frailty2 = run$frailty2[it], beta = run$beta[it, ],
       lambda = run$lambda[it, ])
}

# The 49 arguments of promtimectd_, by name and in order, each of the type
# the routine reads. `layout` is the data layout (number_of_subject,
# number_of_record_theta, number_of_record_cox,
# number_of_measurement_psubject, event, begin, nsplines_bd, rank_penalty,
# sb_bd, sbm_bd, nbins, width, upto, penalty_bd, x, w); `init` the starting
# values (phi_bd, pen_bd, delta_bd, frailty1, frailty2, beta, lambda);
# `proposal` the proposal covariances (sigma_phi_bd, sigma_beta,
# sigma_lambda) and starting scales (sd_phi_bd, sd_beta, sd_lambda,
# sd_frailty1, sd_frailty2); `settings` iteration, updatesd,
# n_splines_estimate, nu_bd, adelta_bd, bdelta_bd, sd_cov, sd_frailty. The
# outputs are sized for `iteration` sweeps and filled with `fill`.
promtimectd_args <- function(layout, init, proposal, settings, fill = 0) {
  it <- as.integer(settings$iteration)
  rows <- max(it, 0L)
  nspl <- as.integer(layout$nsplines_bd)
  nbeta <- ncol_of(layout$x)
  nlambda <- ncol_of(layout$w)
  runs <- layout_args(layout)
  c(list(iteration = it,
         updatesd = as.integer(settings$updatesd)),
    runs$records,
    list(nsplines_bd = nspl,
         n_splines_estimate = as.integer(settings$n_splines_estimate),
         rank_penalty = as.integer(layout$rank_penalty),
         phi_bd = matrix(as.double(fill), rows, nspl),
         phi_bd_init = as.double(init$phi_bd)),
    runs$baseline,
    list(pen_bd = rep(as.double(fill), rows + 1L),
         pen_bd_init = as.double(init$pen_bd),
         nu_bd = as.double(settings$nu_bd),
         delta_bd = rep(as.double(fill), rows + 1L),
         delta_bd_init = as.double(init$delta_bd),
         adelta_bd = as.double(settings$adelta_bd),
         bdelta_bd = as.double(settings$bdelta_bd),
         frailty1 = rep(as.double(fill), rows),
         frailty1_init = as.double(init$frailty1),
         frailty2 = rep(as.double(fill), rows),
         frailty2_init = as.double(init$frailty2),
         x = as_double(layout$x),
         beta = matrix(as.double(fill), rows, nbeta),
         beta_init = as.double(init$beta),
         nbeta = nbeta,
         w = as_double(layout$w),
         lambda = matrix(as.double(fill), rows, nlambda),
         lambda_init = as.double(init$lambda),
         nlambda = nlambda,
         sd_cov = as.double(settings$sd_cov),
         sd_frailty = as.double(settings$sd_frailty),
         phi_bd_init_sd_prop = as.double(proposal$sd_phi_bd),
         beta_init_sd_prop = as.double(proposal$sd_beta),
         lambda_init_sd_prop = as.double(proposal$sd_lambda),
         frailty1_init_sd_prop = as.double(proposal$sd_frailty1),
         frailty2_init_sd_prop = as.double(proposal$sd_frailty2),
         accept = matrix(as.integer(fill), rows, 5L),
         sigma_phi_bd = as_double(proposal$sigma_phi_bd),
         sigma_beta = as_double(proposal$sigma_beta),
         sigma_lambda = as_double(proposal$sigma_lambda)))
}

# The chain outputs of promtimectd_ among its arguments.
promtimectd_outputs <- c("phi_bd", "pen_bd", "delta_bd", "frailty1",
                         "frailty2", "beta", "lambda", "accept")

# One chain of the compiled sampler, for the layout, starting values,
# proposal and settings described at promtimectd_args(), with lp, the
# log-posterior of each sweep's draw. With `seed`, the library's own
# uniform stream is restarted from it first. `reference = TRUE` scores
# every proposal with a full evaluation of the log-posterior.
run_promtimectd <- function(layout, init, proposal, settings, seed = NULL,
                            reference = FALSE) {
  check_layout_lengths(layout)
  nspl <- as.integer(layout$nsplines_bd)
  nbeta <- ncol_of(layout$x)
  nlambda <- ncol_of(layout$w)
  nse <- settings$n_splines_estimate
  check_count(settings$iteration, "iteration")
  check_count(nse, "n_splines_estimate")
  check_count(settings$updatesd, "updatesd")
  check_vector(init$phi_bd, nspl, "init$phi_bd")
  check_vector(init$beta, nbeta, "init$beta")
  check_vector(init$lambda, nlambda, "init$lambda")
  for (nm in c("pen_bd", "delta_bd", "frailty1", "frailty2")) {
    check_vector(init[[nm]], 1L, paste0("init$", nm))
  }
  check_square(proposal$sigma_phi_bd, nse, "proposal$sigma_phi_bd")
  check_square(proposal$sigma_beta, nbeta, "proposal$sigma_beta")
  check_square(proposal$sigma_lambda, nlambda, "proposal$sigma_lambda")
  for (nm in paste0("sd_", sampled_parts)) {
    check_vector(proposal[[nm]], 1L, paste0("proposal$", nm))
  }
  for (nm in c("nu_bd", "adelta_bd", "bdelta_bd", "sd_cov", "sd_frailty")) {
    check_vector(settings[[nm]], 1L, paste0("settings$", nm))
  }
  if (!is.null(seed)) {
    .Fortran(C_unifseed, as.integer(seed))
  }
  # .Call reads the data arrays where they lie; .Fortran would copy each
  res <- .Call(C_promtimectd_call,
               promtimectd_args(layout, init, proposal, settings),
               isTRUE(reference))
  colnames(res$accept) <- sampled_parts
  res[c(promtimectd_outputs, "lp")]
}
