# Fits the promotion-time cure model: check the inputs, build the layout,
# run the chains, wrap the result.
cure_mcmc <- function(formula, cure = ~ 1, data, id = NULL,
                      chains = 4, iter = 20000, burnin = 5000, thin = 5,
                      ndx = 10, order = 2, nbins = 5000, boundary = NULL,
                      n_splines_estimate = NULL, sd_cov = 10,
                      sd_frailty = 3, nu_bd = 1, adelta_bd = 1,
                      bdelta_bd = 1, init = NULL, proposal = NULL,
                      pilot = 2000, updatesd = burnin, cores = 1,
                      cluster = NULL, verbose = TRUE) {
  call <- match.call()
  id_name <- deparse(substitute(id))
  t0 <- proc.time()[["elapsed"]]
  if (missing(data)) stop("'data' must be given (a data frame)", call. = FALSE)
  check_setting(chains, "chains", 1, whole = TRUE)
  check_setting(iter, "iter", 1, whole = TRUE)
  check_setting(burnin, "burnin", 0, whole = TRUE)
  check_setting(thin, "thin", 1, whole = TRUE)
  if (burnin >= iter) {
    stop("'burnin' (", burnin, ") must be smaller than 'iter' (", iter,
         "), which counts the burn-in sweeps too", call. = FALSE)
  }
  check_setting(ndx, "ndx", 1, whole = TRUE)
  check_setting(order, "order", 1, whole = TRUE)
  if (order >= ndx + 3) {
    stop("'order' must be smaller than the number of splines ndx + 3 (",
         ndx + 3, ")", call. = FALSE)
  }
  check_setting(nbins, "nbins", 1, whole = TRUE)
  check_setting(sd_cov, "sd_cov", 0, above = TRUE)
  check_setting(sd_frailty, "sd_frailty", 0, above = TRUE)
  check_setting(nu_bd, "nu_bd", 0, above = TRUE)
  check_setting(adelta_bd, "adelta_bd", 0, above = TRUE)
  check_setting(bdelta_bd, "bdelta_bd", 0, above = TRUE)
  check_setting(pilot, "pilot", 0, whole = TRUE)
  if (pilot > 0 && pilot < 20) {
    stop("'pilot' must be 0 (no pilot run) or at least 20 sweeps",
         call. = FALSE)
  }
  check_setting(updatesd, "updatesd", 0, whole = TRUE)
  check_setting(cores, "cores", 1, whole = TRUE)
  check_flag(verbose, "verbose")
  if (!is.null(cluster) && !inherits(cluster, "cluster")) {
    stop("'cluster' must be a cluster from parallel::makeCluster() or NULL",
         call. = FALSE)
  }

  id <- eval(substitute(id), data, parent.frame())
  if (is.character(id) && length(id) == 1L && nrow(data) != 1L) {
    if (!id %in% names(data)) {
      stop("'id' names no column of 'data': ", id, call. = FALSE)
    }
    id <- data[[id]]
  }
  fr <- frame_read(formula, cure, data, id)
  rows <- check_rows(fr)
  if (!is.null(boundary)) {
    check_setting(boundary, "boundary", max(fr$stop),
                  what = paste0("a single number no smaller than the end of ",
                                "follow-up (", max(fr$stop), ")"))
  }
  built <- layout_build(fr, rows, nbins, ndx, order, boundary)
  layout <- layout_validate(built$layout)
  info <- built$info
  nspl <- layout$nsplines_bd
  nse <- fit_n_estimate(n_splines_estimate, layout)
  pnames <- fit_names(nspl, colnames(layout$x), colnames(layout$w))

  start <- fit_init(init, layout, nse, info)
  proposal_start <- pilot_start_proposal(layout, nse, info$n_events)
  if (!is.null(proposal)) {
    proposal <- fit_user_proposal(proposal, proposal_start, nse,
                                  ncol(layout$x), ncol(layout$w))
    pilot <- 0
  } else {
    proposal <- proposal_start
  }
  settings <- list(iteration = as.integer(iter),
                   updatesd = as.integer(updatesd),
                   n_splines_estimate = nse, nu_bd = nu_bd,
                   adelta_bd = adelta_bd, bdelta_bd = bdelta_bd,
                   sd_cov = sd_cov, sd_frailty = sd_frailty)
  keep <- seq(as.integer(burnin) + 1L, as.integer(iter), by = as.integer(thin))
  job <- list(layout = layout, init = start, proposal = proposal,
              settings = settings, pilot = as.integer(pilot), keep = keep,
              names = pnames, rng = RNGkind(), verbose = verbose)
  seeds <- sample.int(.Machine$integer.max, chains)
  if (verbose) {
    message(sprintf("curesampler: %d chain(s) of %d sweeps%s on %d subjects",
                    chains, iter,
                    if (pilot > 0) sprintf(" after a %d-sweep pilot", pilot)
                    else "", layout$number_of_subject))
  }
  res <- withCallingHandlers(
    chains_run(job, as.integer(chains), seeds, as.integer(cores), cluster),
    interrupt = function(e) {
      message("curesampler: interrupted; no fit is returned")
    })
  fit <- list(
    call = call,
    draws = lapply(res, `[[`, "draws"),
    accept = do.call(rbind, lapply(res, `[[`, "accept")),
    proposal = lapply(res, `[[`, "proposal"),
    chain_seconds = vapply(res, `[[`, numeric(1), "seconds"),
    seeds = seeds,
    elapsed = proc.time()[["elapsed"]] - t0,
    settings = c(settings, list(chains = as.integer(chains),
                                burnin = as.integer(burnin),
                                thin = as.integer(thin), pilot = pilot,
                                nbins = as.integer(nbins), init = start)),
    counts = c(subjects = layout$number_of_subject,
               rows = layout$number_of_record_cox,
               theta_records = layout$number_of_record_theta,
               events = info$n_events),
    design = list(ndx = info$ndx, order = info$order_penalty,
                  boundary = info$boundary, tmax = info$tmax,
                  nbins = layout$nbins, width = layout$width,
                  nsplines = nspl),
    terms = fr$terms, xlevels = fr$xlevels,
    response = all.vars(formula[[2L]]),
    names = list(phi = pnames[seq_len(nspl)],
                 beta = pnames[nspl + 2L + seq_len(ncol(layout$x))],
                 lambda = pnames[nspl + 2L + ncol(layout$x) +
                                   seq_len(ncol(layout$w))]),
    id_name = id_name)
  rownames(fit$accept) <- paste("chain", seq_len(chains))
  class(fit) <- "cure_mcmc"
  fit
}

# Parameter names in the order of a chain's columns.
fit_names <- function(nspl, xnames, wnames) {
  # paste0() would turn an empty set of names into one "cure:"
  prefix <- function(p, v) if (length(v) > 0L) paste0(p, v) else character(0)
  c(sprintf("phi_bd[%d]", seq_len(nspl)), "pen_bd", "delta_bd",
    prefix("cure:", xnames), prefix("latent:", wnames),
    "frailty1", "frailty2")
}

# A fixed coefficient is set to 10 by every proposal, i.e. +10 on the log
# baseline hazard wherever its spline is non-zero. Only splines whose
# columns vanish at every row end and bin midpoint may be fixed.
fit_n_estimate <- function(n, layout) {
  nspl <- layout$nsplines_bd
  if (is.null(n)) return(nspl)
  check_setting(n, "n_splines_estimate", 1, whole = TRUE)
  if (n > nspl) {
    stop("'n_splines_estimate' must be at most the number of splines (",
         nspl, ")", call. = FALSE)
  }
  if (n < nspl) {
    fixed <- seq(n + 1, nspl)
    used <- colSums(abs(layout$sb_bd[, fixed, drop = FALSE])) > 0 |
      colSums(abs(layout$sbm_bd[, fixed, drop = FALSE])) > 0
    if (any(used)) {
      stop("'n_splines_estimate' = ", n, " would fix spline ",
           fixed[used][1L], ", whose support covers observed times; a fixed ",
           "coefficient is held at 10, so only splines lying beyond the ",
           "data (see 'boundary') may be fixed", call. = FALSE)
    }
  }
  as.integer(n)
}

# Starting values: a flat log baseline hazard at the crude event rate, no
# covariate effects, unit frailty variance; any element of `init` replaces
# its default.
fit_init <- function(init, layout, nse, info) {
  nspl <- layout$nsplines_bd
  rate <- max(info$n_events, 1) / info$time_at_risk
  phi <- rep(log(rate), nspl)
  phi[seq_len(nspl) > nse] <- 10
  start <- list(phi_bd = phi, pen_bd = 1, delta_bd = 1, frailty1 = 0,
                frailty2 = 0, beta = rep(0, ncol(layout$x)),
                lambda = rep(0, ncol(layout$w)))
  if (is.null(init)) return(start)
  if (!is.list(init) || is.null(names(init)) ||
      !all(names(init) %in% names(start))) {
    stop("'init' must be a named list with elements among ",
         paste(names(start), collapse = ", "), call. = FALSE)
  }
  for (nm in names(init)) {
    v <- init[[nm]]
    n <- length(start[[nm]])
    if (!is.numeric(v) || length(v) != n || any(!is.finite(v))) {
      stop("'init$", nm, "' must be a finite numeric vector of length ", n,
           call. = FALSE)
    }
    start[[nm]] <- as.double(v)
  }
  if (start$pen_bd <= 0 || start$delta_bd <= 0) {
    stop("'init$pen_bd' and 'init$delta_bd' must be positive", call. = FALSE)
  }
  start
}

# User proposal: the three covariance matrices are required together;
# scales default to those suited to a covariance of the target.
fit_user_proposal <- function(proposal, start, nse, nbeta, nlambda) {
  mats <- c("sigma_phi_bd", "sigma_beta", "sigma_lambda")
  scales <- c("sd_phi_bd", "sd_beta", "sd_lambda", "sd_frailty1",
              "sd_frailty2")
  if (!is.list(proposal) || !all(mats %in% names(proposal)) ||
      !all(names(proposal) %in% c(mats, scales))) {
    stop("'proposal' must be a list with sigma_phi_bd, sigma_beta and ",
         "sigma_lambda, and optionally the scales ",
         paste(scales, collapse = ", "), call. = FALSE)
  }
  dims <- c(nse, nbeta, nlambda)
  out <- start
  for (i in seq_along(mats)) {
    check_covariance(proposal[[mats[i]]], dims[i],
                     paste0("proposal$", mats[i]))
    out[[mats[i]]] <- proposal[[mats[i]]]
  }
  out$sd_phi_bd <- pilot_scale(nse)
  out$sd_beta <- pilot_scale(nbeta)
  out$sd_lambda <- pilot_scale(nlambda)
  for (nm in intersect(scales, names(proposal))) {
    check_setting(proposal[[nm]], paste0("proposal$", nm), 0, above = TRUE)
    out[[nm]] <- proposal[[nm]]
  }
  out
}
