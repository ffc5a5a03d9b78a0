# Outcomes simulated along the subjects' covariate paths, behind
# posterior_predict(), pp_check() and the check of the plateau.

# The simulation behind posterior_predict(). A subject's earlier theta
# records are taken as the data have them, event-free: its time is drawn on
# the clock of its last record from S(t) / S(0), S the population survival
# that predict(type = "survival") gives, by inverting it at U ~ U(0, 1)
# (R's generator) on a fine grid of times, exactly located between two
# grid points and linear within them. Where S(t) / S(0) stays above U to
# the end of the grid (a plateau: the cured), there is no event. With
# censor = TRUE the times are censored as predict_censoring() says.
predict_simulate <- function(object, newdata, id, d, censor, ngrid = 401L,
                             ngeo = 161L) {
  name <- newdata$name
  paths <- predict_paths(object, newdata$data, id, name)
  end <- predict_ends(object, paths, name, "simulating outcomes")
  tend <- fit_time_end(object)
  top <- if (censor) max(end) else tend
  # even steps, and geometric ones from 1e-5 of the range for a survival
  # that falls steeply at first; beyond a cure threshold S is flat, and one
  # more point is enough. S drops at the threshold itself, where F jumps to
  # 1: a point just before it keeps the events of that drop at T instead of
  # spreading them over the last step.
  span <- min(top, tend)
  cliff <- if (is.finite(fit_threshold_of(object)) && span == tend) {
    tend * (1 - 1e-9)
  }
  times <- sort(unique(c(seq(0, span, length.out = ngrid),
                         span * 10^seq(-5, 0, length.out = ngeo), cliff,
                         top)))
  nt <- length(times)
  nd <- nrow(d$beta)
  u <- matrix(stats::runif(nd * paths$nsubjects), nd)
  w <- predict_matrix(object, newdata$data, "latent", name)
  base <- predict_baseline(object, d)
  blocks <- predict_survival(paths, w, d, base, times, function(s, subj) {
    t(predict_invert(s, t(u[, subj, drop = FALSE]), times))
  })
  t_event <- do.call(cbind, blocks)
  status <- predict_status(object, newdata$data, paths)
  if (censor) {
    ends <- predict_censoring(end, status, nd)
    event <- t_event <= ends
    time <- pmin(t_event, ends)
  } else {
    event <- is.finite(t_event)
    time <- t_event
  }
  labels <- list(NULL, id_labels(paths$label))
  list(time = matrix(time, nd, dimnames = labels),
       event = matrix(as.integer(event), nd, dimnames = labels),
       y = end, status = status, subject = paths$subject)
}

# Censoring times, a draw per row (nd) and subject: a censored subject's
# is the end of its follow-up. A subject whose follow-up ended with its
# event has none observed, and the event time would censor early subjects
# early: its time is drawn from the censoring distribution (the reverse
# Kaplan-Meier curve of the ends, censoring as the event) beyond its event,
# or, past the last censoring, is the largest end of follow-up. Without
# the event variable every subject is taken as censored at its end.
predict_censoring <- function(end, status, nd) {
  out <- matrix(end, nd, length(end), byrow = TRUE)
  if (is.null(status) || !any(status == 1)) return(out)
  g <- survival::survfit(survival::Surv(end, 1 - status) ~ 1)
  gt <- g$time
  gs <- g$surv
  ev <- which(status == 1)
  # P(C > t) at each event time, then the level below which C lies
  at <- findInterval(end[ev], gt)
  g_at <- ifelse(at > 0L, gs[pmax(at, 1L)], 1)
  target <- stats::runif(nd * length(ev)) * rep(g_at, each = nd)
  # the first time at which P(C > t) is at or below the target
  k <- findInterval(-target, -gs, left.open = TRUE)
  c_ev <- ifelse(k < length(gs), gt[pmin(k + 1L, length(gt))], max(end))
  out[, ev] <- pmax(c_ev, rep(end[ev], each = nd))
  out
}

# The time at which each subject's curve S(t) / S(0), draw by draw, falls
# to u, Inf where it stays above it: s has a row per subject and time
# (times within subjects, from the first, which is 0) and a column per
# draw, u a row per subject and a column per draw. A whole block at once,
# so that the cost is a few passes over s rather than one per subject.
predict_invert <- function(s, u, times) {
  nt <- length(times)
  ns <- nrow(s) %/% nt
  at <- rep(seq_len(ns), each = nt)
  first <- (seq_len(ns) - 1L) * nt
  s <- s / s[first[at] + 1L, , drop = FALSE]
  # S(t_k) > u for the first k grid points, at or below it from k + 1 on
  above <- s > u[at, , drop = FALSE]
  storage.mode(above) <- "integer"
  k <- rowsum(above, at, reorder = FALSE)
  out <- matrix(Inf, ns, ncol(s))
  ev <- which(k < nt)
  if (length(ev) == 0L) return(out)
  subj <- (ev - 1L) %% ns + 1L
  draw <- (ev - 1L) %/% ns + 1L
  lo <- pmax(k[ev], 1L)
  s_lo <- s[cbind(first[subj] + lo, draw)]
  s_hi <- s[cbind(first[subj] + lo + 1L, draw)]
  f <- ifelse(s_lo > s_hi, (s_lo - u[ev]) / (s_lo - s_hi), 1)
  out[ev] <- times[lo] + f * (times[lo + 1L] - times[lo])
  out
}

# The event indicator of each subject's last row (0 censored, 1 event), as
# the fit reads it; NULL when newdata has no event variable.
predict_status <- function(object, newdata, paths) {
  surv <- predict_surv(object)
  if (!all(all.vars(surv$event) %in% names(newdata))) return(NULL)
  event <- eval(surv$event, newdata, environment(object$terms$latent))
  if (is.logical(event)) event <- as.numeric(event)
  if (length(event) > 0L && max(event) == 2) event <- event - 1
  as.numeric(event[!duplicated(paths$subject, fromLast = TRUE)])
}
