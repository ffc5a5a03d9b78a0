# Model comparison through the loo package: PSIS leave-one-subject-out
# cross-validation (with exact refits for the subjects whose Pareto k is
# high), WAIC, K-fold cross-validation by subject, and loo_compare() on
# fits. The subject is the unit throughout: its theta records share its
# frailty, so the likelihood factorises over subjects (see log_lik()).
#
# A refit is the fit's own call on the fit's data less some subjects, with
# the settings the fit ran with (chains, burnin, the cure threshold and the
# spline boundary; iter and thin for a fit of fixed length, the convergence
# rule and its budget for one run until converged), seeded from the fit's
# seeds. The
# left-out subjects are scored by the compiled per-subject terms at the
# refit's draws, in the fit's layout: the same bins and spline basis, their
# covariates coded by the refit's terms.

# Leave-one-subject-out cross-validation, with the relative efficiency of
# each subject's likelihood from the chains; with k_threshold, an exact
# refit for each subject whose Pareto k is above it (as rstanarm's reloo).
loo.cure_mcmc <- function(x, ..., r_eff = NULL, cores = 1L, save_psis = FALSE,
                          k_threshold = NULL, moment_match = FALSE) {
  refuse_dots(substitute(list(...)), "loo",
              "x, r_eff, cores, save_psis, k_threshold and moment_match")
  if (!identical(moment_match, FALSE)) {
    check_flag(moment_match, "moment_match")
    stop("'moment_match = TRUE' is not supported for cure_mcmc fits: ",
         "moment matching needs the model's log-density on an ",
         "unconstrained scale at transformed draws, which this sampler ",
         "does not provide. Use 'k_threshold = 0.7' instead, which refits ",
         "the model without each subject whose Pareto k is above 0.7 and ",
         "takes its exact leave-one-out value, or kfold()", call. = FALSE)
  }
  res <- loo_cure(x, r_eff, cores, save_psis, k_threshold, parent.frame())
  attr(res, "model_name") <- deparse1(substitute(x))
  res
}

# The work of loo(): `caller` is where the fit's call is looked for when a
# refit needs it (after the environment of the fit's formula).
loo_cure <- function(x, r_eff, cores, save_psis, k_threshold, caller) {
  check_flag(save_psis, "save_psis")
  cores <- check_number(cores, "cores", 1, whole = TRUE)
  if (!is.null(k_threshold)) {
    k_threshold <- check_number(k_threshold, "k_threshold",
                                what = "NULL or a single finite number")
  }
  loo_check_draws(x, "loo", per_chain = if (is.null(r_eff)) 4L else 1L)
  ll <- log_lik(x)
  if (is.null(r_eff)) {
    r_eff <- loo::relative_eff(exp(ll), chain_id = loo_chain_id(x$draws),
                               cores = cores)
  }
  if (is.null(k_threshold)) {
    return(loo::loo(ll, r_eff = r_eff, cores = cores, save_psis = save_psis))
  }
  # loo's warnings about high Pareto k are said again afterwards only if
  # some k that was not refitted still calls for them.
  k_warned <- FALSE
  res <- withCallingHandlers(
    loo::loo(ll, r_eff = r_eff, cores = cores, save_psis = save_psis),
    warning = function(w) {
      if (grepl("Pareto k diagnostic", conditionMessage(w))) {
        k_warned <<- TRUE
        invokeRestart("muffleWarning")
      }
    })
  res <- loo_reloo(x, res, ll, k_threshold, caller)
  k <- res$diagnostics$pareto_k
  if (k_warned && any(k > 0.5, na.rm = TRUE)) {
    warning("Some Pareto k diagnostic values are ",
            if (any(k > 0.7, na.rm = TRUE)) "too high" else "slightly high",
            ". See help('pareto-k-diagnostic') for details.", call. = FALSE)
  }
  res
}

# Refits the model without each subject whose Pareto k is above the
# threshold and puts the exact leave-one-out values in the loo object: its
# elpd_loo (log mean_s p(y_i | theta_s), theta_s the refit's draws), the
# Monte Carlo error of that mean, p_loo against the full posterior's lpd,
# looic, the estimates; the refitted subjects' Pareto k and PSIS n_eff
# become NA (the influence_pareto_k column keeps the k they had), and
# `refits` says who was refitted, with which seed.
loo_reloo <- function(x, res, ll, k_threshold, caller) {
  k <- res$diagnostics$pareto_k
  bad <- which(k > k_threshold)
  if (length(bad) == 0L) {
    message("curesampler: all Pareto k estimates are at most ",
            format(k_threshold), ": nothing to refit")
    return(res)
  }
  labels <- id_labels(x$subject_ids)
  message(reloo_message(labels[bad], k[bad], k_threshold))
  common <- refit_common(x, caller)
  jobs <- lapply(bad, function(i) {
    list(heldout = i, label = paste0("subject ", labels[i]),
         seed = refit_seed(x$seeds, i))
  })
  out <- refit_run(common, jobs)
  elpd <- vapply(out, function(o) log_mean_exp(o$ll[, 1L]), double(1))
  mcse <- vapply(out, function(o) refit_mcse(o$ll[, 1L], o$chain_id),
                 double(1))
  lpd <- apply(ll[, bad, drop = FALSE], 2L, log_mean_exp)
  pw <- res$pointwise
  before <- pw[bad, "elpd_loo"]
  pw[bad, "elpd_loo"] <- elpd
  pw[bad, "mcse_elpd_loo"] <- mcse
  pw[bad, "p_loo"] <- lpd - elpd
  pw[bad, "looic"] <- -2 * elpd
  res$pointwise <- pw
  est <- loo_estimates(pw[, c("elpd_loo", "p_loo", "looic"), drop = FALSE])
  res$estimates <- est
  # loo's objects keep the estimates under their old names too
  res[c("elpd_loo", "p_loo", "looic", "se_elpd_loo", "se_p_loo",
        "se_looic")] <- as.list(c(est))
  res$diagnostics$pareto_k[bad] <- NA_real_
  if (!is.null(res$diagnostics$n_eff)) res$diagnostics$n_eff[bad] <- NA_real_
  res$refits <- data.frame(id = labels[bad], subject = bad,
                           pareto_k = k[bad], elpd_psis = unname(before),
                           elpd_loo = unname(elpd),
                           seed = vapply(jobs, `[[`, integer(1), "seed"),
                           stringsAsFactors = FALSE)
  res
}

# What loo(k_threshold =) says before it refits.
reloo_message <- function(ids, k, threshold) {
  n <- length(ids)
  if (n == 1L) {
    return(sprintf(paste0("curesampler: 1 subject with Pareto k above %s ",
                          "(id %s, k = %.2f): refitting the model without ",
                          "it; its exact leave-one-out value replaces the ",
                          "PSIS estimate, and its Pareto k is set to NA"),
                   format(threshold), ids, k))
  }
  shown <- if (n > 8L) paste0(paste(ids[1:8], collapse = ", "), ", ...") else
    paste(ids, collapse = ", ")
  sprintf(paste0("curesampler: %d subjects with Pareto k above %s (ids %s; ",
                 "k from %.2f to %.2f): refitting the model %d times, ",
                 "without each in turn; their exact leave-one-out values ",
                 "replace the PSIS estimates, and their Pareto k are set ",
                 "to NA"), n, format(threshold), shown, min(k), max(k), n)
}

waic.cure_mcmc <- function(x, ...) {
  refuse_dots(substitute(list(...)), "waic", hint = "; it takes the fit alone")
  loo_check_draws(x, "waic")
  res <- loo::waic(log_lik(x))
  attr(res, "model_name") <- deparse1(substitute(x))
  res
}

# K-fold cross-validation by subject: the subjects split into K folds
# (loo::kfold_split_random, or `folds` as given), the model refitted
# without each fold and each left-out subject scored at its fold's refit.
kfold.cure_mcmc <- function(x, K = 10, ..., folds = NULL) {
  refuse_dots(substitute(list(...)), "kfold", "x, K and folds")
  n <- stats::nobs(x)
  folds <- kfold_folds(K, folds, n, missing(K))
  K <- max(folds)
  loo_check_draws(x, "kfold")
  common <- refit_common(x, parent.frame())
  labels <- id_labels(x$subject_ids)
  message(sprintf(paste0("curesampler: %d-fold cross-validation by ",
                         "subject: refitting the model %d times"), K, K))
  jobs <- lapply(seq_len(K), function(k) {
    held <- which(folds == k)
    list(heldout = held,
         label = sprintf("fold %d (%d subject%s)", k, length(held),
                         if (length(held) > 1L) "s" else ""),
         seed = refit_seed(x$seeds, n + k))
  })
  out <- refit_run(common, jobs)
  elpd <- double(n)
  for (k in seq_len(K)) {
    elpd[jobs[[k]]$heldout] <- apply(out[[k]]$ll, 2L, log_mean_exp)
  }
  lpd <- apply(log_lik(x), 2L, log_mean_exp)
  pw <- cbind(elpd_kfold = elpd, p_kfold = unname(lpd) - elpd,
              kfoldic = -2 * elpd)
  res <- list(estimates = loo_estimates(pw), pointwise = pw,
              folds = stats::setNames(folds, labels),
              refits = data.frame(fold = seq_len(K),
                                  subjects = tabulate(folds, K),
                                  seed = vapply(jobs, `[[`, integer(1),
                                                "seed")))
  structure(res, class = c("kfold", "loo"), K = K,
            dims = c(nrow(out[[1L]]$ll), n),
            model_name = deparse1(substitute(x)))
}

# The folds of kfold(): drawn at random (R's generator, so set.seed() makes
# them reproducible) or checked as given, one fold number per subject.
kfold_folds <- function(K, folds, n, K_default) {
  if (is.null(folds)) {
    if (n < 2L) {
      stop("kfold() needs at least 2 subjects (this fit has ", n, ")",
           call. = FALSE)
    }
    K <- check_number(K, "K", 2, n, whole = TRUE,
                      what = paste0("a whole number from 2 to the number ",
                                    "of subjects (", n, ")"))
    return(as.integer(loo::kfold_split_random(K, n)))
  }
  # (an infinite fold number has no integer to become)
  if (!is.numeric(folds) || length(folds) != n ||
      !whole_between(folds, 1, .Machine$integer.max)) {
    stop("'folds' must give each of the fit's ", n, " subjects (in the ",
         "order of log_lik()'s columns) a fold number from 1 to K",
         call. = FALSE)
  }
  folds <- as.integer(folds)
  top <- max(folds)
  if (top < 2L || !all(seq_len(top) %in% folds)) {
    stop("'folds' must use every fold number from 1 to its largest, and at ",
         "least two of them (its folds are ",
         paste(sort(unique(folds)), collapse = ", "), ")", call. = FALSE)
  }
  if (!K_default && !(is.numeric(K) && length(K) == 1L && isTRUE(K == top))) {
    stop("'K' (", format(K), ") does not match 'folds', whose folds are 1 ",
         "to ", top, "; give one of them", call. = FALSE)
  }
  folds
}

# Compares fits (their loo() computed here, with k_threshold when given) and
# loo objects, through loo::loo_compare(); the models are named by the
# arguments as written, or by their names. When every fit is named, the
# first is not `x`, which dispatch then leaves missing.
loo_compare.cure_mcmc <- function(x, ..., k_threshold = NULL) {
  objs <- list(...)
  exprs <- as.list(substitute(list(...)))[-1L]
  if (!missing(x)) {
    objs <- c(list(x), objs)
    exprs <- c(list(substitute(x)), exprs)
  }
  given <- names(objs)
  if (is.null(given)) given <- rep("", length(objs))
  labels <- ifelse(nzchar(given), given,
                   vapply(exprs, function(e) deparse1(e), character(1)))
  labels <- make.unique(labels)
  fits <- vapply(objs, inherits, logical(1), "cure_mcmc")
  other <- which(!fits & !vapply(objs, inherits, logical(1), "loo"))
  if (length(other) > 0L) {
    stop("loo_compare() compares fits from cure_mcmc() and loo objects; ",
         "argument ", other[1L], " (", labels[other[1L]], ") is an object ",
         "of class ", class(objs[[other[1L]]])[1L], call. = FALSE)
  }
  first <- which(fits)[1L]
  ref <- loo_response(objs[[first]])
  for (j in which(fits)[-1L]) {
    loo_same_response(ref, loo_response(objs[[j]]), labels[c(first, j)])
  }
  caller <- parent.frame()
  loos <- lapply(seq_along(objs), function(j) {
    if (!fits[j]) return(objs[[j]])
    loo_cure(objs[[j]], NULL, 1L, FALSE, k_threshold, caller)
  })
  names(loos) <- labels
  loo::loo_compare(loos)
}

# The response of a fit, theta record by theta record: the subject, the
# end of the record's follow-up and its event indicator, with the subjects'
# ids; `by_id` in the order of log_lik()'s columns (subjects in order of
# id), `by_row` in the order of the data.
loo_response <- function(fit) {
  if (is.null(fit$data) || is.null(fit$id)) {
    stop("this fit does not hold the data it was fitted to, which ",
         "loo_compare() checks the fits against; fit it again with this ",
         "version of curesampler", call. = FALSE)
  }
  built <- loo_layout(fit)
  fr <- built$frame
  ord <- built$info$order
  lay <- built$layout
  records <- function(subject, opens, rows, ids) {
    last <- c(opens[-1L], TRUE)
    list(subject = subject[last], end = fr$stop[rows][last],
         event = fr$event[rows][last], ids = id_labels(ids))
  }
  first <- !duplicated(fr$id)
  list(by_id = records(rep(seq_len(lay$number_of_subject),
                           lay$number_of_measurement_psubject),
                       lay$begin == 0, ord, fit$subject_ids),
       by_row = records(cumsum(first), fr$start == 0, seq_along(fr$id),
                        fr$id[first]))
}

# Fits compare only if their responses are the same subject by subject in
# order of id, the order of the columns of log_lik() that loo_compare()
# pairs. Their ids may differ, as long as they sort the subjects alike.
loo_same_response <- function(a, b, labels) {
  gap <- loo_response_difference(a$by_id, b$by_id, labels)
  if (is.null(gap)) return(invisible(NULL))
  if (is.null(loo_response_difference(a$by_row, b$by_row, labels))) {
    stop("the fits ", labels[1L], " and ", labels[2L], " are of the same ",
         "subjects in the order of the data, but their ids sort them ",
         "otherwise (", gap$who, "), and loo_compare() pairs the subjects ",
         "in order of id, as the columns of log_lik() are: give ids that ",
         "sort alike", call. = FALSE)
  }
  stop("the fits ", labels[1L], " and ", labels[2L], " are not of the ",
       "same data: ", gap$who, gap$what, "; loo_compare() compares models ",
       "of the same responses, subject by subject in order of id",
       call. = FALSE)
}

# The first difference between two responses of loo_response(): the
# subject (`who`) and what differs (`what`), or NULL when there is none.
# Times that differ by rounding alone (a few units in the last place) are
# the same.
loo_response_difference <- function(a, b, labels) {
  na <- length(a$ids)
  nb <- length(b$ids)
  if (na != nb) {
    return(list(who = labels[1L], what = paste0(" has ", na, " subjects and ",
                                                labels[2L], " ", nb)))
  }
  who <- function(s) {
    paste0("subject ", s, " (id ", if (identical(a$ids[s], b$ids[s]))
      a$ids[s] else paste0(a$ids[s], " in ", labels[1L], ", id ", b$ids[s],
                           " in ", labels[2L]), ")")
  }
  ka <- tabulate(a$subject, na)
  kb <- tabulate(b$subject, nb)
  if (any(ka != kb)) {
    s <- which(ka != kb)[1L]
    return(list(who = who(s), what = paste0(
      " has ", ka[s], " theta record(s) in ", labels[1L], " and ", kb[s],
      " in ", labels[2L])))
  }
  near <- abs(a$end - b$end) <= 4 * .Machine$double.eps *
    pmax(abs(a$end), abs(b$end))
  bad <- which(!near | a$event != b$event)
  if (length(bad) == 0L) return(NULL)
  r <- bad[1L]
  s <- a$subject[r]
  what <- if (ka[s] > 1L) {
    paste0(": its theta record ", r - match(s, a$subject) + 1L)
  } else {
    ": its follow-up"
  }
  if (!near[r]) {
    # as many digits as tell the two times apart
    dg <- 7L
    while (dg < 17L && format(a$end[r], digits = dg) ==
           format(b$end[r], digits = dg)) dg <- dg + 1L
    return(list(who = who(s), what = paste0(
      what, " ends at ", format(a$end[r], digits = dg), " in ", labels[1L],
      " and at ", format(b$end[r], digits = dg), " in ", labels[2L])))
  }
  list(who = who(s), what = paste0(
    what, " ends with event indicator ", a$event[r], " in ", labels[1L],
    " and ", b$event[r], " in ", labels[2L]))
}

# The draws loo() and waic() need: at least two in all (a variance over
# draws), and for loo's relative efficiencies, which come from each chain's
# autocorrelation, a few in every chain.
loo_check_draws <- function(x, what, per_chain = 1L) {
  n <- nrow(x$draws[[1L]])
  total <- n * length(x$draws)
  if (total < 2L || n < per_chain) {
    stop(what, "() needs at least ",
         if (n < per_chain) paste0(per_chain, " kept draws per chain") else
           "2 kept draws", " (this fit has ", n, " per chain); refit with ",
         "a larger 'iter'",
         if (n < per_chain) " or give 'r_eff'" else "", call. = FALSE)
  }
  invisible(NULL)
}

loo_chain_id <- function(draws) {
  rep(seq_along(draws), vapply(draws, nrow, integer(1)))
}

# Estimates as loo tabulates them: sums, and standard errors sqrt(N) times
# the pointwise standard deviation.
loo_estimates <- function(pw) {
  n <- nrow(pw)
  est <- cbind(Estimate = colSums(pw),
               SE = sqrt(n * apply(pw, 2L, stats::var)))
  rownames(est) <- colnames(pw)
  est
}

# log mean exp(v), without overflow.
log_mean_exp <- function(v) {
  m <- max(v)
  if (!is.finite(m)) return(m)
  m + log(mean(exp(v - m)))
}

# Monte Carlo standard error of log mean exp(v) by the delta method, with
# the effective sample size of exp(v) over the refit's chains.
refit_mcse <- function(v, chain_id) {
  w <- exp(v - max(v))
  if (!all(is.finite(w)) || stats::var(w) == 0) return(0)
  r <- suppressWarnings(loo::relative_eff(matrix(w), chain_id = chain_id))
  if (!is.finite(r) || r <= 0) r <- 1
  sqrt(stats::var(w) / (length(w) * r)) / mean(w)
}

# What every refit of a fit shares: the fit's call evaluated, less its data
# arguments, with the settings the fit ran with; the fit's data and ids;
# the fit itself and its parameter names, to score the left-out subjects.
refit_replaced <- c("data", "id", "subset", "na.action", "weights", "verbose",
                    "iter", "burnin", "thin", "pilot", "updatesd",
                    "cure_threshold", "boundary")

refit_common <- function(fit, caller) {
  if (is.null(fit$call) || is.null(fit$data) || is.null(fit$id)) {
    stop("this fit does not hold its call and the data it was fitted to, ",
         "which refitting it needs; fit it again with this version of ",
         "curesampler", call. = FALSE)
  }
  envs <- list(environment(fit$terms$latent), caller)
  call <- as.list(fit$call)[-1L]
  given <- setdiff(names(call), c(refit_replaced, ""))
  args <- lapply(given, function(nm) refit_eval(call[[nm]], nm, envs))
  names(args) <- given
  s <- fit$settings
  args$burnin <- s$burnin
  # A fit that ran until converged is refitted the same way (within the
  # fit's own budget), so that each refit is judged by the rule the fit
  # met; a fit of fixed length is refitted at its length.
  if (is.null(fit$convergence)) {
    args$iter <- s$iteration
    args$thin <- s$thin
  }
  if (identical(fit$sampler, "blockwise")) {
    args$pilot <- s$pilot
    args$updatesd <- s$updatesd
  }
  args$cure_threshold <- fit_threshold_of(fit)
  args$boundary <- fit$design$boundary
  args$verbose <- FALSE
  list(args = args, fit = fit, data = fit$data, id = fit$id,
       subject = frame_subjects(fit$id), chain = fit$names$chain,
       rng = RNGkind())
}

# An argument of the fit's call, evaluated where the call was made (the
# environment of its formula) or else where the method was called from.
refit_eval <- function(expr, name, envs) {
  if (!is.language(expr)) return(expr)
  for (env in envs) {
    if (is.null(env)) next
    v <- tryCatch(list(eval(expr, env)), error = function(e) NULL)
    if (!is.null(v)) return(v[[1L]])
  }
  stop("refitting the model needs the fit's argument '", name, "' (",
       deparse1(expr), "), which cannot be evaluated here; call this ",
       "where the fit was made", call. = FALSE)
}

# The refits, each job a list of the subjects it leaves out (`heldout`,
# numbers as log_lik()'s columns), a label and a seed. In sequence, each
# refit's chains run as the fit's did (cores, cluster, threads); under a
# future::plan() other than sequential, the refits are the futures and each
# runs its chains in sequence. The draws are the same either way, and R's
# generator is left as it was.
refit_run <- function(common, jobs) {
  restore_rng <- rng_restorer()
  on.exit(restore_rng())
  if (!inherits(future::plan(), "sequential")) {
    common$args$cores <- 1L
    common$args$cluster <- NULL
    common$args$threads <- 1L
    # Each refit seeds itself, so no seed from future.apply.
    return(future.apply::future_lapply(jobs, refit_one, common = common,
                                       future.seed = NULL,
                                       future.packages = "curesampler"))
  }
  lapply(jobs, refit_one, common = common)
}

# One refit: the fit's call on its data less the job's subjects, from the
# job's seed; returns the left-out subjects' log-likelihood terms at its
# draws (draws x subjects) and the draws' chains.
refit_one <- function(job, common) {
  RNGkind(common$rng[1L], common$rng[2L], common$rng[3L])
  set.seed(job$seed)
  keep <- !common$subject %in% job$heldout
  args <- common$args
  args$data <- common$data[keep, , drop = FALSE]
  args$id <- common$id[keep]
  fit <- withCallingHandlers(
    tryCatch(do.call(cure_mcmc, args), error = function(e) {
      stop("refitting the model without ", job$label, " failed: ",
           conditionMessage(e), call. = FALSE)
    }),
    warning = function(w) {
      # Passed on with its class, so that a caller can muffle it as it
      # would the fit's own.
      w$message <- paste0("refit without ", job$label, ": ",
                          conditionMessage(w))
      w$call <- NULL
      warning(w)
      invokeRestart("muffleWarning")
    },
    message = function(m) invokeRestart("muffleMessage"))
  d <- as.matrix(fit)
  if (!identical(colnames(d), common$chain)) {
    stop("without ", job$label, " the model has other parameters than the ",
         "fit (", paste(setdiff(common$chain, colnames(d)), collapse = ", "),
         "): a factor level that only they have?", call. = FALSE)
  }
  ll <- refit_layout(common, fit, job$label)
  terms <- log_posterior_draws(ll, d, per_subject = TRUE)[[2L]]
  list(ll = terms[, job$heldout, drop = FALSE],
       chain_id = loo_chain_id(fit$draws))
}

# The fit's layout with the covariates coded by the refit's terms (the same
# columns, but terms such as scale() or poly() transform the data as the
# refit's data did).
refit_layout <- function(common, refit, label) {
  tryCatch(loo_layout(common$fit, refit)$layout, error = function(e) {
    stop("the subjects of ", label, " cannot be scored by the refit ",
         "without them: ", conditionMessage(e), call. = FALSE)
  })
}

# The fit's data read as the fit read them, with the covariates coded by
# the terms of `coder` (the fit, or a refit of it), and the layout they
# make with the fit's bins, spline basis and cure threshold: the `frame`
# that layout_build() takes, its `info` and the `layout` as the compiled
# evaluator reads it.
loo_layout <- function(fit, coder = fit) {
  d <- fit$data
  resp <- frame_response(predict_surv(fit), d,
                         environment(fit$formulas$latent))
  fr <- list(start = as.double(resp$start), stop = as.double(resp$stop),
             event = as.double(resp$event), id = fit$id,
             subject = frame_subjects(fit$id),
             x = predict_matrix(coder, d, "cure"),
             w = predict_matrix(coder, d, "latent"))
  g <- fit$design
  p <- fit_priors(fit)
  built <- layout_build(fr, check_rows(fr), fit$settings$nbins, g$ndx,
                        g$order, g$boundary, fit_threshold_of(fit))
  list(frame = fr, info = built$info,
       layout = layout_list(built$layout, p$sd_cov, p$sd_frailty,
                            fit_has_frailty(fit)))
}
