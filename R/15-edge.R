# Draws at the numerical edge of the model. Beyond a linear predictor or a
# log baseline hazard of +-700 somewhere in the data, exp() is within a
# factor e^9 of overflowing to Inf or underflowing to 0, and a chain there
# has run away from the posterior rather than explored it; so has a chain
# whose log-posterior is not finite.
edge_limit <- 700

# One row per chain and part of the model that reached the edge: the
# number of kept draws concerned and the parameters that carry it there.
# `lp`, when given, holds the log-posterior of each chain's kept draws.
edge_check <- function(layout, ll, draws, names, lp = NULL) {
  parts <- list(
    list(part = "cure linear predictor", m = layout$x, cols = names$beta),
    list(part = "latent linear predictor", m = layout$w, cols = names$lambda),
    list(part = "log baseline hazard", m = list(layout$sb_bd, layout$sbm_bd),
         cols = names$phi))
  rows <- list()
  for (k in seq_along(draws)) {
    d <- draws[[k]]
    for (p in parts) {
      hit <- edge_rows(p$m, d[, p$cols, drop = FALSE])
      if (length(hit$draws) > 0L) {
        rows[[length(rows) + 1L]] <- data.frame(
          chain = k, part = p$part, draws = length(hit$draws),
          parameters = paste(hit$parameters, collapse = ", "))
      }
    }
    v <- if (is.null(lp)) log_posterior_draws(ll, d) else lp[[k]]
    bad <- sum(!is.finite(v))
    if (bad > 0L) {
      rows[[length(rows) + 1L]] <- data.frame(
        chain = k, part = "log-posterior not finite", draws = bad,
        parameters = "")
    }
  }
  if (length(rows) == 0L) {
    return(data.frame(chain = integer(), part = character(),
                      draws = integer(), parameters = character()))
  }
  do.call(rbind, rows)
}

# The draws (rows of B, one coefficient per column) at which some row of m
# (a matrix, or a list of matrices of those columns, taken as their rows
# stacked) times the coefficients passes the limit, and the coefficients
# that carry it: those whose own term max|m_j| |b_j| passes limit / ncol at
# one of those draws (at least one does, as the terms add up to more than
# the limit). A bound from the column maxima spares the products for draws
# that cannot reach it, and reads the data once without copying it.
edge_rows <- function(m, B) {
  none <- list(draws = integer(), parameters = character())
  if (is.matrix(m)) m <- list(m)
  m <- m[vapply(m, nrow, 1L) > 0L]
  if (ncol(B) == 0L || length(m) == 0L) return(none)
  a <- Reduce(pmax, lapply(m, function(mk) {
    .Call(C_col_abs_max_call, as_double(mk))
  }))
  terms <- sweep(abs(B), 2L, a, `*`)
  cand <- which(rowSums(terms) > edge_limit | !is.finite(rowSums(terms)))
  if (length(cand) == 0L) return(none)
  far <- logical(length(cand))
  for (mk in m) {
    chunk <- max(1L, floor(1e7 / nrow(mk)))
    for (s in seq(1L, length(cand), by = chunk)) {
      k <- s:min(length(cand), s + chunk - 1L)
      eta <- mk %*% t(B[cand[k], , drop = FALSE])
      far[k] <- far[k] | colSums(!is.finite(eta) | abs(eta) > edge_limit) > 0
    }
  }
  hit <- cand[far]
  if (length(hit) == 0L) return(none)
  big <- apply(terms[hit, , drop = FALSE], 2L, max) > edge_limit / ncol(B)
  big[is.na(big)] <- TRUE
  list(draws = hit, parameters = edge_names(colnames(B)[big]))
}

# Runs of consecutive spline coefficients shown as phi_bd[a..b].
edge_names <- function(nm) {
  k <- suppressWarnings(as.integer(sub("^phi_bd\\[([0-9]+)\\]$", "\\1", nm)))
  if (length(nm) < 3L || anyNA(k) || any(diff(k) != 1L)) return(nm)
  sprintf("phi_bd[%d..%d]", k[1L], k[length(k)])
}

# The warning's text, one line per chain and part.
edge_message <- function(edge) {
  lines <- sprintf("chain %d: %s at %d kept draw(s)%s", edge$chain, edge$part,
                   edge$draws,
                   ifelse(nzchar(edge$parameters),
                          paste0(" (", edge$parameters, ")"), ""))
  paste0("some chains ran away to the numerical edge of the model (a linear ",
         "predictor or log baseline hazard beyond +-", edge_limit,
         " somewhere in the data, or a log-posterior that is not finite); ",
         "these draws are not a fit:\n  ", paste(lines, collapse = "\n  "),
         "\nCheck the scale of the covariates and times, and consider a ",
         "smaller 'sd_cov'.")
}
