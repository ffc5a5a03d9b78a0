# Prior and likelihood sensitivity by power-scaling (Kallioinen, Paananen,
# Buerkner and Vehtari, 2023), from the fit's own draws, with no refit:
# raising the prior (or the likelihood) to a power alpha near 1 reweights
# the posterior draws by (alpha - 1) times its log density, the weights
# Pareto-smoothed, and a quantity whose distribution moves under that
# reweighting depends on that part of the model. The prior scaled is the
# normal prior of the coefficients and of the frailty, the priors that
# sd_cov and sd_frailty set; the P-spline prior of the baseline is not.

# The powers, and the sensitivity that flags a quantity.
psens_alpha <- c(0.99, 1.01)
psens_flag <- 0.05
# Fewer draws than this cannot fit the Pareto tail of the weights.
psens_min_draws <- 100L

prior_sensitivity <- function(object, ndraws = NULL, threshold = 0.05, ...) {
  refuse_dots(substitute(list(...)), "prior_sensitivity")
  if (!inherits(object, "cure_mcmc")) {
    stop("'object' must be a fit from cure_mcmc()", call. = FALSE)
  }
  total <- sum(vapply(object$draws, nrow, 1L))
  if (total < psens_min_draws) {
    stop("prior_sensitivity() needs at least ", psens_min_draws, " kept ",
         "draws (this fit has ", total, ")", call. = FALSE)
  }
  if (!is.null(ndraws)) {
    ndraws <- check_number(ndraws, "ndraws", psens_min_draws, whole = TRUE,
                           what = paste0("NULL or a whole number of at ",
                                         "least ", psens_min_draws))
  }
  threshold <- check_number(threshold, "threshold", 0, above = TRUE)
  psens_table(object, ndraws, threshold)
}

# The draws the diagnostic reads: all of them up to 4000, fewer for large
# data, so that the cure fraction's predictions over the subjects (the
# cost, about 1e7 subject-draws) stay within a few seconds; never fewer
# than 1000, below which the noise of the estimates nears the flag.
psens_ndraws <- function(object, total) {
  n <- object$counts[["rows"]]
  as.integer(min(total, 4000L, max(1000L, 1e7 %/% n)))
}

# Draws spread evenly over all chains, as predict_draws() picks them, so
# that every quantity, predictions included, is read at the same draws.
psens_keep <- function(total, ndraws) {
  unique(round(seq(1, total, length.out = min(ndraws, total))))
}

# The table: a row per quantity with its prior and likelihood sensitivity,
# the diagnosis, and the Pareto k of each of the four weightings.
psens_table <- function(object, ndraws, threshold) {
  total <- sum(vapply(object$draws, nrow, 1L))
  if (is.null(ndraws)) ndraws <- psens_ndraws(object, total)
  inp <- psens_inputs(object, psens_keep(total, ndraws))
  psens_sensitivity(inp$q, inp$lr, inp$chain, threshold)
}

# What the diagnostic reads at the draws `keep` (rows of the stacked
# chains): the quantities (a column each), the log-ratios of the four
# weightings (prior at each alpha, then likelihood) and each draw's chain.
psens_inputs <- function(object, keep) {
  d <- do.call(rbind, object$draws)[keep, , drop = FALSE]
  chain <- rep(seq_along(object$draws),
               vapply(object$draws, nrow, 1L))[keep]
  lr <- cbind(outer(psens_log_prior(object, d), psens_alpha - 1),
              outer(psens_log_lik(object, d), psens_alpha - 1))
  list(q = psens_quantities(object, d, length(keep)), lr = lr,
       chain = chain)
}

# Sensitivities of the quantities q (draws x quantities) to the four
# weightings lr: each weighting's distance from the unweighted draws, per
# unit of log2 alpha.
psens_sensitivity <- function(q, lr, chain, threshold) {
  w <- psens_weights(lr, chain)
  dist <- vapply(seq_len(ncol(q)), function(j) {
    vapply(seq_len(ncol(lr)), function(k) {
      cjs_distance(q[, j], wy = w$weights[, k])
    }, double(1))
  }, double(ncol(lr)))
  dist <- matrix(dist, ncol(lr))
  scale <- sum(abs(log2(psens_alpha)))
  prior <- colSums(dist[1:2, , drop = FALSE]) / scale
  lik <- colSums(dist[3:4, , drop = FALSE]) / scale
  diagnosis <- ifelse(prior < threshold, "",
                      ifelse(lik >= threshold, "prior-data conflict",
                             "the data say little about it"))
  k <- matrix(w$k, ncol(q), 4L, byrow = TRUE,
              dimnames = list(NULL, paste0("k_", rep(c("prior", "lik"),
                                                     each = 2L), "_",
                                           psens_alpha)))
  out <- data.frame(quantity = colnames(q), prior = prior, likelihood = lik,
                    diagnosis = diagnosis, k, check.names = FALSE,
                    stringsAsFactors = FALSE)
  rownames(out) <- NULL
  attr(out, "ndraws") <- nrow(q)
  attr(out, "k_threshold") <- psens_k_threshold(nrow(q))
  attr(out, "threshold") <- threshold
  out
}

# Above this Pareto k the weighted draws cannot be trusted (loo's rule for
# S draws).
psens_k_threshold <- function(s) min(1 - 1 / log10(s), 0.7)

# The quantities, a column each at the draws d (rows `ndraws` of them):
# every sampled parameter, the sample's cure fraction (under a cure
# threshold) and the cure probability of each pattern of cure covariates.
psens_quantities <- function(object, d, ndraws) {
  q <- d
  cf <- psens_cure_fraction(object, ndraws)
  if (!is.null(cf)) q <- cbind(q, cure_fraction = cf)
  pat <- psens_patterns(object)
  if (!is.null(pat)) {
    # predict_cure()'s cure probability of a row without the latent
    # covariates, which need no baseline hazard
    dr <- predict_draws(object, ndraws)
    theta <- exp(predict_matrix(object, pat$data, "cure") %*% t(dr$beta))
    cp <- predict_laplace(theta, dr$frailty1, dr$frailty2, dr$frailty)
    q <- cbind(q, matrix(t(cp), ndraws, dimnames = list(NULL, pat$label)))
  }
  q
}

# Draws of the sample's cure fraction at the diagnostic's draws: those the
# fit keeps when they are these draws, else predicted again.
psens_cure_fraction <- function(object, ndraws) {
  cd <- object$cure_draws
  if (!is.null(cd) && length(cd$draws) == ndraws) return(cd$draws)
  cd <- summary_cure_draws(object, ndraws)
  if (is.null(cd)) NULL else cd$draws
}

# The patterns of the cure covariates whose cure probability is followed:
# each distinct one in the data when there are at most 10, else one typical
# subject (numbers at their median, other variables at their most common
# value). NULL for a fit that does not hold its data, or whose cure
# formula reads variables from outside them, or has none: its one cure
# probability is then the sample's cure fraction.
psens_patterns <- function(object, most = 10L) {
  vars <- all.vars(stats::delete.response(object$terms$cure))
  if (length(vars) == 0L || is.null(object$data) ||
      !all(vars %in% names(object$data))) {
    return(NULL)
  }
  data <- object$data[, vars, drop = FALSE]
  pat <- unique(data)
  typical <- nrow(pat) > most
  if (typical) {
    pat <- data[1L, , drop = FALSE]
    for (v in vars) {
      col <- data[[v]]
      pat[[v]] <- if (is.numeric(col)) {
        stats::median(col)
      } else {
        u <- unique(col)
        u[which.max(tabulate(match(col, u)))]
      }
    }
  }
  rownames(pat) <- NULL
  shown <- vapply(seq_len(nrow(pat)), function(i) {
    paste(vapply(vars, function(v) {
      paste0(v, "=", format(pat[[v]][i], digits = 3))
    }, ""), collapse = ", ")
  }, "")
  label <- if (length(vars) == 0L) "cure_prob" else
    paste0("cure_prob[", if (typical) "typical: ", shown, "]")
  list(data = pat, label = label)
}

# The log-density of the power-scaled prior at each draw, less its
# constant: the normal priors of beta and lambda (sd_cov) and, in a model
# with a frailty, of frailty1 and frailty2 (sd_frailty).
psens_log_prior <- function(object, d) {
  s <- fit_priors(object)
  coef <- d[, c(object$names$beta, object$names$lambda), drop = FALSE]
  lp <- -rowSums(coef^2) / (2 * s$sd_cov^2)
  if (fit_has_frailty(object)) {
    lp <- lp - rowSums(d[, frailty_names, drop = FALSE]^2) /
      (2 * s$sd_frailty^2)
  }
  lp
}

# The log-likelihood at each draw: the sum of log_lik()'s subject terms.
psens_log_lik <- function(object, d) {
  terms <- log_posterior_draws(object$layout, d, per_subject = TRUE)[[2L]]
  rowSums(terms)
}

# Pareto-smoothed importance weights of each column of log-ratios (a
# column per weighting), normalised, with their Pareto k. The relative
# efficiency is taken by chain, each chain cut to the shortest one's
# length (the evenly spread draws may give one chain a draw more). A
# weighting that changes nothing (constant ratios) has uniform weights and
# k = -Inf.
psens_weights <- function(lr, chain) {
  s <- nrow(lr)
  w <- matrix(1 / s, s, ncol(lr))
  k <- rep(-Inf, ncol(lr))
  vary <- apply(lr, 2L, function(v) diff(range(v)) > 0)
  if (!any(vary)) return(list(weights = w, k = k))
  m <- min(tabulate(chain))
  rows <- unlist(lapply(split(seq_len(s), chain), utils::head, m),
                 use.names = FALSE)
  x <- lr[rows, vary, drop = FALSE]
  x <- exp(sweep(x, 2L, apply(x, 2L, max)))
  r_eff <- loo::relative_eff(x, chain_id = chain[rows])
  # the k are read and reported here, not warned of by loo
  p <- withCallingHandlers(
    loo::psis(lr[, vary, drop = FALSE], r_eff = r_eff),
    warning = function(cnd) {
      if (grepl("Pareto", conditionMessage(cnd))) {
        invokeRestart("muffleWarning")
      }
    })
  w[, vary] <- stats::weights(p, log = FALSE, normalize = TRUE)
  k[vary] <- p$diagnostics$pareto_k
  list(weights = w, k = k)
}

# The cumulative Jensen-Shannon distance between the distributions of the
# draws x (weights wx, uniform by default) and y (weights wy), in [0, 1]:
# the square root of the symmetric cumulative Jensen-Shannon divergence
# of their distribution functions over the integral of their sum, taken
# over the range of the draws, where both step functions are exact. The
# divergence is not symmetric in the sign of the quantity, through that
# integral: the larger of the distances of the draws and of their negation
# is taken, so that a coefficient and its opposite agree.
cjs_distance <- function(x, y = x, wx = NULL, wy = NULL) {
  max(cjs_oriented(x, y, wx, wy), cjs_oriented(-x, -y, wx, wy))
}

cjs_oriented <- function(x, y, wx, wy) {
  z <- sort(unique(c(x, y)))
  if (length(z) < 2L) return(0)
  left <- z[-length(z)]
  dz <- diff(z)
  p <- weighted_cdf(x, wx, left)
  q <- weighted_cdf(y, wy, left)
  # The linear terms of the two directed divergences cancel in their sum.
  part <- function(a, b) ifelse(a > 0, a * log2(2 * a / (a + b)), 0)
  num <- sum(dz * (part(p, q) + part(q, p)))
  den <- sum(dz * (p + q))
  if (den <= 0) return(0)
  sqrt(min(1, max(0, num / den)))
}

# The distribution function of draws x with weights w (uniform when NULL)
# at the points z.
weighted_cdf <- function(x, w, z) {
  if (is.null(w)) w <- rep(1, length(x))
  o <- order(x)
  cw <- cumsum(w[o]) / sum(w)
  c(0, cw)[findInterval(z, x[o]) + 1L]
}

# What print() and summary() say of prior sensitivity: the flagged
# quantities, most sensitive first, the Pareto k of the four weightings,
# the covariates in both parts among the flagged parameters, and whether
# a flagged frailty calls for advice. NULL for a fit with too few draws.
summary_sensitivity <- function(object) {
  if (sum(vapply(object$draws, nrow, 1L)) < psens_min_draws) return(NULL)
  tab <- psens_table(object, NULL, psens_flag)
  k <- unlist(tab[1L, grep("^k_", names(tab))])
  flagged <- tab[tab$diagnosis != "", c("quantity", "prior", "likelihood",
                                       "diagnosis")]
  flagged <- flagged[order(-flagged$prior), , drop = FALSE]
  flagged$baseline <- flagged$quantity %in% c(object$names$phi, "pen_bd",
                                              "delta_bd")
  both <- intersect(sub("^cure:", "", object$names$beta),
                    sub("^latent:", "", object$names$lambda))
  params <- intersect(flagged$quantity, c(object$names$beta,
                                          object$names$lambda))
  shared <- sub("^(cure|latent):", "", params)
  # the advice to drop the frailty is for data without episodes, which
  # identify it
  list(flagged = flagged, k = k, k_threshold = attr(tab, "k_threshold"),
       both = both[both %in% shared],
       frailty = any(frailty_names %in% flagged$quantity) &&
         !layout_episodes(object$layout))
}

summary_sensitivity_lines <- function(ps) {
  if (is.null(ps)) return(character(0))
  high <- ps$k > ps$k_threshold
  k_line <- if (any(high)) {
    which <- unique(sub("^k_(prior|lik)_.*", "\\1", names(ps$k)[high]))
    which <- c(prior = "prior", lik = "likelihood")[which]
    sprintf(paste0("Pareto k of the power-scaling of the %s up to %.2f ",
                   "(above %.2f): the %s sensitivities are unreliable."),
            paste(which, collapse = " and of the "), max(ps$k[high]),
            ps$k_threshold, paste(which, collapse = " and "))
  }
  fl <- ps$flagged
  if (nrow(fl) == 0L) return(k_line)
  # the baseline's parameters, which few read one by one, counted last
  listed <- function(rows) {
    base <- rows[fl$baseline[rows]]
    rows <- rows[!fl$baseline[rows]]
    shown <- paste(sprintf("%s (%.2f)", utils::head(fl$quantity[rows], 8L),
                           utils::head(fl$prior[rows], 8L)), collapse = ", ")
    if (length(rows) > 8L) {
      shown <- sprintf("%s and %d more", shown, length(rows) - 8L)
    }
    if (length(base) == 0L) return(shown)
    base <- sprintf("%d of the baseline's parameters (%s)", length(base),
                    paste(unique(sub("\\[.*", "", fl$quantity[base])),
                          collapse = ", "))
    if (length(rows) == 0L) base else paste0(shown, "; ", base)
  }
  conflict <- fl$diagnosis == "prior-data conflict"
  c(sprintf(paste0("Sensitive to the prior (power-scaling sensitivity at ",
                   "least %.2f; see prior_sensitivity()):"), psens_flag),
    if (any(conflict)) {
      paste0("  prior-data conflict, the likelihood moving them too: ",
             listed(which(conflict)), ".")
    },
    if (any(!conflict)) {
      paste0("  the data say little about them: ", listed(which(!conflict)),
             ".")
    },
    if (length(ps$both) > 0L) {
      paste0("Covariate(s) in both parts (", paste(ps$both, collapse = ", "),
             "): their cure and latent-time effects are hard to separate; ",
             "consider keeping each covariate in one part.")
    },
    if (ps$frailty) {
      paste0("The frailty is identified only through the shape of the ",
             "hazard, which the spline also sets, unless subjects have ",
             "several theta records; consider frailty = FALSE.")
    },
    k_line)
}
