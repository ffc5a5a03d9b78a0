# Is follow-up long enough for a cure fraction? A cure model reads the cure
# probability off the plateau of the survival curve after the last event;
# when few subjects are followed into that plateau, or it covers little of
# follow-up, the cure fraction rests on the model rather than the data.
# These diagnostics use the observed times and events alone, so they can be
# reported before (and independently of) any sampling.

# Times and event indicators, one per subject, checked once for all the
# helpers below.
follow_up_check <- function(time, event) {
  if (!is.numeric(time) || length(time) == 0L) {
    stop("'time' must be a non-empty numeric vector", call. = FALSE)
  }
  if (!(is.numeric(event) || is.logical(event))) {
    stop("'event' must be a numeric vector of 0 and 1", call. = FALSE)
  }
  if (length(event) != length(time)) {
    stop("'event' (length ", length(event), ") must have the length of ",
         "'time' (", length(time), ")", call. = FALSE)
  }
  if (any(!is.finite(time)) || any(time < 0)) {
    stop("'time' must hold finite, non-negative follow-up times",
         call. = FALSE)
  }
  if (anyNA(event) || any(event != 0 & event != 1)) {
    stop("'event' must be 0 (censored) or 1 (event) for every subject",
         call. = FALSE)
  }
  invisible(NULL)
}

# The plateau after the last event and Maller and Zhou's test of
# sufficient follow-up: N counts the events in (2 t_star - tau, t_star],
# a window as long as the plateau just before it. Few events there mean the
# survival curve had already levelled off before the last event, which
# (1 - N/n)^n below 0.05 takes as evidence that follow-up is sufficient.
follow_up_stats <- function(time, event) {
  follow_up_check(time, event)
  event <- as.numeric(event)
  n <- length(time)
  tau <- max(time)
  if (!any(event == 1)) {
    return(list(t_star = NA_real_, tau = tau, share = NA_real_,
                n_beyond = n, n = n, n_window = 0L, alpha = NA_real_,
                sufficient = NA))
  }
  t_star <- max(time[event == 1])
  lower <- 2 * t_star - tau
  n_window <- sum(event == 1 & time > lower & time <= t_star)
  # (1 - N/n)^n loses digits for large n; the ends are exact on their own.
  alpha <- if (n_window == 0L) {
    1
  } else if (n_window == n) {
    0
  } else {
    exp(n * log1p(-n_window / n))
  }
  list(t_star = t_star, tau = tau,
       share = if (tau > 0) (tau - t_star) / tau else 0,
       n_beyond = sum(time > t_star), n = n, n_window = n_window,
       alpha = alpha, sufficient = alpha < 0.05)
}

# Kaplan-Meier survival at time t with survfit's default (log) interval;
# extend = TRUE keeps the last estimate beyond the end of follow-up.
km_at <- function(time, event, t, level = 0.95) {
  follow_up_check(time, event)
  if (!is.numeric(t) || length(t) != 1L || !is.finite(t) || t < 0) {
    stop("'t' must be a single finite, non-negative time", call. = FALSE)
  }
  if (!is.numeric(level) || length(level) != 1L || !is.finite(level) ||
      level <= 0 || level >= 1) {
    stop("'level' must be a single number between 0 and 1", call. = FALSE)
  }
  fit <- survival::survfit(survival::Surv(time, event) ~ 1, conf.int = level)
  s <- summary(fit, times = t, extend = TRUE)
  c(estimate = s$surv, lower = s$lower, upper = s$upper)
}

# Lines for summary(): the plateau, then the test. The test is rough (it
# assumes the window's events are roughly uniform), hence the caveat.
follow_up_lines <- function(fu) {
  fmt <- function(x) format(x, digits = 4)
  if (is.na(fu$t_star)) {
    return(paste0("Follow-up: end of follow-up ", fmt(fu$tau),
                  "; no events: the cure fraction is not identified by ",
                  "the data"))
  }
  subjects <- if (fu$n_beyond == 1L) "subject" else "subjects"
  plateau <- paste0(
    "Follow-up: last event at ", fmt(fu$t_star), ", end of follow-up ",
    fmt(fu$tau), "; the plateau covers ", round(100 * fu$share),
    "% of follow-up, with ", fu$n_beyond, " ", subjects,
    " followed beyond the last event")
  verdict <- if (fu$sufficient) {
    "below 0.05: evidence that follow-up is sufficient"
  } else {
    "not below 0.05: no evidence that follow-up is sufficient"
  }
  events <- if (fu$n_window == 1L) "event" else "events"
  test <- paste0(
    "Maller-Zhou test of sufficient follow-up: ", fu$n_window, " ", events,
    " in (", fmt(2 * fu$t_star - fu$tau), ", ", fmt(fu$t_star),
    "], alpha = ", format(fu$alpha, digits = 2), " (", verdict,
    "; the test is rough, so it informs rather than decides)")
  c(plateau, test)
}

# A warning for fits whose cure probability hangs on a handful of subjects
# past the last event; 10 is a rule of thumb, not a test.
follow_up_advice <- function(fu) {
  if (fu$n_beyond >= 10L) {
    return(NULL)
  }
  who <- if (fu$n_beyond == 0L) {
    "No subject was followed beyond the last event"
  } else if (fu$n_beyond == 1L) {
    "Only 1 subject was followed beyond the last event"
  } else {
    paste0("Only ", fu$n_beyond,
           " subjects were followed beyond the last event")
  }
  paste0(
    who, ", so the plateau of the survival curve, and with it the cure ",
    "probability, rests on few subjects. Consider a cure threshold the data ",
    "can support ('cure_threshold': a time before which most events fall ",
    "and after which enough subjects remain at risk), or cure_threshold = ",
    "Inf and read the population survival at the end of follow-up instead ",
    "of the cure probability.")
}
