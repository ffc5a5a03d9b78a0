# Is follow-up long enough for a cure fraction? A cure model reads the cure
# probability off the plateau of the survival curve after the last event;
# when few subjects are followed into that plateau, or it covers little of
# follow-up, the cure fraction rests on the model rather than the data.
# These diagnostics use the observed times and events alone, so they can be
# reported before (and independently of) any sampling. The cure threshold
# is chosen from them, and with it the end of the baseline's range.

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
  # read as a whole first, without temporaries of the data's length
  if (!(is.finite(sum(time)) && min(time) >= 0) &&
      (any(!is.finite(time)) || any(time < 0))) {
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
# a window as long as the plateau just before it. Had events gone on at
# that window's rate, an event-free stretch as long would have chance about
# (1 - N/n)^n; below 0.05 the plateau is taken for the curve having
# levelled off, evidence that follow-up is sufficient. Few events in the
# window (a sparse tail, or a short plateau) leave alpha near 1.
follow_up_stats <- function(time, event) {
  follow_up_check(time, event)
  event <- as.numeric(event)
  n <- length(time)
  tau <- max(time)
  # the event times alone: temporaries of the events' number
  events <- time[event == 1]
  if (length(events) == 0L) {
    return(list(t_star = NA_real_, tau = tau, share = NA_real_,
                n_beyond = n, n = n, n_window = 0L, alpha = NA_real_,
                sufficient = NA))
  }
  t_star <- max(events)
  lower <- 2 * t_star - tau
  n_window <- sum(events > lower & events <= t_star)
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

# Fewer subjects than this followed beyond the last event carry too little
# of the plateau for the cure fraction to rest on the data; a rule of
# thumb, not a test.
follow_up_few <- 10L

# x formatted with `digits` significant digits, or as many more as it takes
# for the printed value to lie on the same side of `bound` as x itself, so
# that a comparison printed beside it reads true (0.0497 against 0.05 is
# not "0.05").
format_against <- function(x, bound, digits = 2L) {
  side <- sign(x - bound)
  d <- digits
  while (d < 15L && sign(signif(x, d) - bound) != side) d <- d + 1L
  format(signif(x, d), digits = d)
}

# Lines for summary(): the plateau, then the test. The test speaks about
# the shape of the curve (did it level off at the last event, or only
# pause?), the count about how many subjects carry the plateau's height;
# the test's line says both, so that a small alpha is not read as enough
# data past the last event. The test is rough (it assumes the window's
# events are roughly uniform), hence the caveat.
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
  carry <- if (fu$n_beyond >= follow_up_few) {
    paste0("the plateau's height, and with it the cure fraction, rests on ",
           "the ", fu$n_beyond, " subjects followed into the plateau")
  } else if (fu$n_beyond > 0L) {
    paste0(if (fu$sufficient) "but" else "and", " only ", fu$n_beyond, " ",
           subjects, " ",
           if (fu$n_beyond == 1L) "is" else "are", " followed into the ",
           "plateau, so its height, and with it the cure fraction, rests ",
           "on few subjects")
  }
  verdict <- if (fu$sufficient) {
    paste0("below 0.05: at the rate of these events an event-free stretch ",
           "as long as the plateau would be unlikely, so the survival curve ",
           "has levelled off, evidence that follow-up is sufficient; ", carry)
  } else if (fu$n_beyond == 0L) {
    paste0("not below 0.05: the last event ends follow-up, so there is no ",
           "plateau: no evidence that follow-up is sufficient")
  } else {
    paste0("not below 0.05: too few events before the plateau for it to ",
           "show that the survival curve has levelled off rather than ",
           "paused: no evidence that follow-up is sufficient; ", carry)
  }
  events <- if (fu$n_window == 1L) "event" else "events"
  test <- paste0(
    "Maller-Zhou test of sufficient follow-up: ", fu$n_window, " ", events,
    " in (", fmt(2 * fu$t_star - fu$tau), ", ", fmt(fu$t_star),
    "], alpha = ", format_against(fu$alpha, 0.05), " (", verdict,
    "; the test is rough, so it informs rather than decides)")
  c(plateau, test)
}

# A warning for fits whose default cure threshold (the last event) makes the
# cure probability hang on a handful of subjects past it, with what the
# package lets the user do about it: a threshold may not lie before the
# last event, so the remedies are a later one (up to the end of follow-up;
# beyond it a threshold constrains nothing), none, or reading the cure
# fraction against Kaplan-Meier.
follow_up_advice <- function(fu) {
  if (fu$n_beyond >= follow_up_few) {
    return(NULL)
  }
  fmt <- function(x) format(x, digits = 4)
  # the range of thresholds to the digit, for a time 4 digits would round
  exact <- function(x) if (signif(x, 4) == x) fmt(x) else format(x, digits = 15)
  inf <- paste0("cure_threshold = Inf and read the population survival at ",
                "the end of follow-up (predict(type = \"cure\"), column ",
                "surv_tau) instead of the cure probability")
  if (fu$n_beyond == 0L) {
    return(paste0(
      "No subject was followed beyond the last event (at ", fmt(fu$t_star),
      ", the end of follow-up): the survival curve shows no plateau, so the ",
      "cure probability under the default cure threshold at the last event ",
      "rests on that assumption, not on the data. Compare the cure ",
      "fraction with the Kaplan-Meier estimate at the threshold, which ",
      "summary() prints, or refit with ", inf, "."))
  }
  who <- if (fu$n_beyond == 1L) {
    "Only 1 subject was followed beyond the last event"
  } else {
    paste0("Only ", fu$n_beyond,
           " subjects were followed beyond the last event")
  }
  paste0(
    who, " (at ", fmt(fu$t_star), "; follow-up ends at ", fmt(fu$tau),
    "), so the plateau of the survival curve after the default cure ",
    "threshold there, and with it the cure probability, rests on ",
    if (fu$n_beyond == 1L) "that subject" else "those subjects",
    ". Compare the cure fraction with the Kaplan-Meier estimate at the ",
    "threshold, which summary() prints; to see how much it depends on the ",
    "threshold, refit with a later one up to the end of follow-up ",
    "(cure_threshold above ", exact(fu$t_star), ", at most ", exact(fu$tau),
    "), or with ", inf, ".")
}

# The follow-up of the data, judged from the data alone: each subject's
# last row, on the model's time scale (time since its theta record began).
fit_follow_up <- function(fr, rows) {
  last <- rows$last_row
  if (all(last)) return(follow_up_stats(fr$stop, fr$event))
  follow_up_stats(fr$stop[last], fr$event[last])
}

# The cure threshold T (checked by fit_check_model()): anyone event-free at
# T is cured. By default the largest event time (the zero-tail
# convention), with no threshold (Inf) for the blockwise sampler, whose
# compiled driver has none, and for data without events.
fit_threshold <- function(threshold, sampler, fu) {
  if (is.null(threshold)) {
    if (sampler == "blockwise" || is.na(fu$t_star)) return(Inf)
    return(fu$t_star)
  }
  if (is.infinite(threshold)) return(Inf)
  if (!is.na(fu$t_star) && threshold < fu$t_star) {
    p <- rows_digits(threshold, fu$t_star)
    stop("'cure_threshold' (", p[1L], ") must not be below the largest ",
         "event time (", p[2L], "): an event after the threshold would have ",
         "no density", call. = FALSE)
  }
  if (threshold > fu$tau) {
    message("curesampler: 'cure_threshold' (", format(threshold), ") lies ",
            "beyond the end of follow-up (", format(fu$tau), "): no subject ",
            "is followed to it, so it constrains nothing in the data; the ",
            "cure probability then assumes that the latent event happens by ",
            "that time")
  }
  as.double(threshold)
}

# The spline basis must reach the end of the baseline's range.
fit_check_boundary <- function(boundary, threshold, stop) {
  if (is.null(boundary)) return(invisible(NULL))
  end <- baseline_end(threshold, stop)
  check_number(boundary, "boundary", end,
               what = paste0("a single number no smaller than ",
                             if (is.finite(threshold)) "the cure threshold"
                             else "the end of follow-up", " (", end, ")"))
}

# The end of the baseline hazard's range: the cure threshold when it is
# finite, else the end of follow-up (the largest of the stop times).
baseline_end <- function(threshold, stop) {
  if (is.finite(threshold)) threshold else max(stop)
}
