# Predictions with credible intervals from the posterior draws.
predict.cure_mcmc <- function(object, newdata,
                              type = c("cure", "survival", "linear"),
                              times = NULL, id = NULL,
                              part = c("cure", "latent"), level = 0.95,
                              ndraws = 500, ...) {
  type <- match.arg(type)
  part <- match.arg(part)
  if (missing(newdata) || !is.data.frame(newdata) || nrow(newdata) == 0L) {
    stop("'newdata' must be a data frame with at least one row",
         call. = FALSE)
  }
  check_setting(level, "level", 0, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  check_setting(ndraws, "ndraws", 1, whole = TRUE)
  id <- eval(substitute(id), newdata, parent.frame())
  d <- predict_draws(object, ndraws)
  probs <- c((1 - level) / 2, 1 - (1 - level) / 2)
  band <- function(m) {
    data.frame(estimate = rowMeans(m),
               lower = apply(m, 1L, stats::quantile, probs[1L], names = FALSE),
               upper = apply(m, 1L, stats::quantile, probs[2L], names = FALSE))
  }
  if (type == "linear") {
    if (part == "cure") {
      x <- predict_matrix(object, newdata, "cure")
      return(band(x %*% t(d$beta)))
    }
    w <- predict_matrix(object, newdata, "latent")
    return(band(w %*% t(d$lambda)))
  }
  paths <- predict_paths(object, newdata, id)
  x <- predict_matrix(object, newdata, "cure")
  if (type == "cure") {
    theta_sum <- t(vapply(paths, function(p) {
      colSums(exp(x[p$theta_rows, , drop = FALSE] %*% t(d$beta)))
    }, numeric(nrow(d$beta))))
    if (nrow(d$beta) == 1L) theta_sum <- t(theta_sum)
    out <- band(predict_laplace(theta_sum, d$frailty1, d$frailty2))
    return(cbind(id = names(paths), out, stringsAsFactors = FALSE))
  }
  tmax <- object$design$tmax
  if (is.null(times)) times <- seq(0, tmax, length.out = 51L)
  if (!is.numeric(times) || anyNA(times) || any(times < 0 | times > tmax)) {
    stop("'times' must be numeric values between 0 and the end of ",
         "follow-up (", tmax, ")", call. = FALSE)
  }
  w <- predict_matrix(object, newdata, "latent")
  grid <- predict_grid(object, d)
  res <- lapply(names(paths), function(nm) {
    p <- paths[[nm]]
    recs <- split(p$rows, p$record)
    tau <- 0
    for (r in recs[-length(recs)]) {
      f <- predict_latent_cdf(grid, p, r, w, d, p$stop[r[length(r)]])
      tau <- tau + exp(drop(x[r[1L], , drop = FALSE] %*% t(d$beta))) *
        drop(f)
    }
    r <- recs[[length(recs)]]
    f <- predict_latent_cdf(grid, p, r, w, d, times)
    theta <- exp(drop(x[r[1L], , drop = FALSE] %*% t(d$beta)))
    s <- predict_laplace(sweep(f, 2L, theta, `*`) +
                           matrix(tau, nrow(f), ncol(f), byrow = TRUE),
                         d$frailty1, d$frailty2)
    cbind(id = nm, time = times, band(s), stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, res)
  rownames(out) <- NULL
  out
}

# The frailty's Laplace transform at s (a matrix, one column per draw), as
# in the model: repf2 is clamped as the log-posterior clamps it.
predict_laplace <- function(s, frailty1, frailty2) {
  r1 <- exp(frailty1)
  r2 <- pmin(pmax(stats::plogis(frailty2), 0.0010000000474974513),
             0.9990000128746033)
  s <- as.matrix(s)
  k <- r2 / (r1 * (1 - r2))
  z <- 1 + sweep(s, 2L, r1 / r2, `*`)
  exp(sweep(1 - sweep(z, 2L, 1 - r2, `^`), 2L, k, `*`))
}

# At most `ndraws` draws spread evenly over all chains.
predict_draws <- function(object, ndraws) {
  d <- do.call(rbind, object$draws)
  keep <- unique(round(seq(1, nrow(d), length.out = min(ndraws, nrow(d)))))
  d <- d[keep, , drop = FALSE]
  list(phi = d[, object$names$phi, drop = FALSE],
       beta = d[, object$names$beta, drop = FALSE],
       lambda = d[, object$names$lambda, drop = FALSE],
       frailty1 = d[, "frailty1"], frailty2 = d[, "frailty2"])
}

predict_matrix <- function(object, newdata, which) {
  frame_matrix(object$terms[[which]], newdata, object$xlevels[[which]],
               which == "latent", which)$matrix
}

# Covariate paths of newdata: with the fit's start and stop columns, rows in
# counting-process form (a start of 0 opens a theta record), one path per
# id, or per theta record when no id is given; without them, each row is a
# subject whose covariates stay constant.
predict_paths <- function(object, newdata, id) {
  n <- nrow(newdata)
  tnames <- object$response[1:2]
  if (length(object$response) == 3L && all(tnames %in% names(newdata))) {
    start <- as.double(newdata[[tnames[1L]]])
    stop <- as.double(newdata[[tnames[2L]]])
    if (anyNA(start) || anyNA(stop) || any(stop <= start) || any(start < 0)) {
      stop("'newdata' must have start < stop, both non-negative and ",
           "without missing values", call. = FALSE)
    }
  } else {
    start <- rep(0, n)
    stop <- rep(Inf, n)
  }
  record <- cumsum(start == 0)
  if (start[1L] != 0) {
    stop("the first row of 'newdata' must start at 0", call. = FALSE)
  }
  if (is.null(id)) id <- record
  if (length(id) != n) {
    stop("'id' must have one value per row of 'newdata'", call. = FALSE)
  }
  groups <- split(seq_len(n), factor(id, levels = unique(id)))
  lapply(groups, function(rows) {
    rec <- record[rows]
    list(rows = rows, record = rec, start = stats::setNames(start, NULL),
         stop = stop, theta_rows = rows[!duplicated(rec)])
  })
}

# Baseline hazard on a fine grid of the follow-up, by the midpoint rule
# (one column per draw).
predict_grid <- function(object, d, cells = 1000L) {
  des <- object$design
  width <- des$tmax / cells
  mids <- (seq_len(cells) - 0.5) * width
  b <- design_basis(mids, 0, des$boundary, des$ndx)
  list(mids = mids, width = width,
       edges = c(0, seq_len(cells) * width),
       h0 = exp(b %*% t(d$phi)) * width)
}

# Latent distribution function F at times for one theta record (rows r of
# the path), its covariates following the rows and the last row's carried
# on beyond its stop. One row per time, one column per draw.
predict_latent_cdf <- function(grid, p, r, w, d, times) {
  k <- findInterval(grid$mids, p$start[r], left.open = TRUE)
  k[k < 1L] <- 1L
  eta <- w[r[k], , drop = FALSE] %*% t(d$lambda)
  inc <- grid$h0 * exp(eta)
  cum <- rbind(0, apply(inc, 2L, cumsum))
  idx <- findInterval(times, grid$edges, rightmost.closed = TRUE)
  idx[idx > length(grid$mids)] <- length(grid$mids)
  frac <- (times - grid$edges[idx]) / grid$width
  h <- cum[idx, , drop = FALSE] * (1 - frac) +
    cum[idx + 1L, , drop = FALSE] * frac
  1 - exp(-h)
}
