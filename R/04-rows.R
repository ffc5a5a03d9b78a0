# Checks of the rows of a data set in counting-process form, in the order
# the user gave them. Each failure names the first offending row (of
# `where`, 'data' or 'newdata') so that it can be found; the compiled code
# is never reached with data that would break the layout it relies on.
# Without an event (fr$event NULL, as in new data) only the paths are
# checked.
check_rows <- function(fr, where = "data") {
  start <- fr$start
  stop <- fr$stop
  event <- fr$event
  id <- fr$id
  subject <- if (is.null(fr$subject)) frame_subjects(id) else fr$subject
  n <- length(start)
  # rows named as the user numbers them, before a subset or dropped rows
  row_of <- if (is.null(fr$row)) seq_along(start) else fr$row
  row_msg <- function(k, ...) {
    stop("row ", row_of[k], " of '", where, "' (id ", format(id[k]), "): ",
         ..., call. = FALSE)
  }
  first <- function(cond) which(cond)[1L]
  if (!is.na(k <- first(!is.finite(start) | !is.finite(stop)))) {
    row_msg(k, "start and stop times must be finite")
  }
  if (!is.na(k <- first(start < 0 | stop < 0))) {
    row_msg(k, "times must not be negative")
  }
  if (!is.na(k <- first(stop == start))) {
    row_msg(k, "zero-length interval (start = stop = ", start[k],
            "); every row must cover a positive length of time")
  }
  if (!is.na(k <- first(stop < start))) {
    row_msg(k, "'stop' (", stop[k], ") must be greater than 'start' (",
            start[k], ")")
  }
  if (!is.null(event) && !is.na(k <- first(!(event %in% c(0, 1))))) {
    given <- if (is.null(fr$event_given)) event[k] else fr$event_given[k]
    row_msg(k, "the event indicator must be 0 or 1 (or 1/2 for censored/",
            "event, as Surv() reads it, or logical), not ", given,
            if (isTRUE(fr$coded_12)) paste0("; its largest value is 2, so ",
                                            "it is read as coded 1/2"))
  }
  runs <- rle(subject)
  if (anyDuplicated(runs$values)) {
    dup <- runs$values[anyDuplicated(runs$values)]
    stop("the rows of each subject must be contiguous in '", where,
         "', but id ", format(id[match(dup, subject)]), " appears in ",
         "separate blocks; sort the rows by id first", call. = FALSE)
  }
  new_subject <- c(TRUE, subject[-1L] != subject[-n])
  last_row <- c(new_subject[-1L], TRUE)
  if (!is.na(k <- first(new_subject & start != 0))) {
    row_msg(k, "the first row of a subject must start at 0 (it starts at ",
            start[k], "); delayed entry (left truncation) is not part of ",
            "the model",
            if (isFALSE(fr$id_given)) {
              paste0("; without 'id' every row is a subject of its own: ",
                     "for several rows a subject, give the subject ",
                     "identifier as 'id'")
            })
  }
  cont <- !new_subject & start != 0
  prev_start <- c(NA, start[-n])
  prev_stop <- c(NA, stop[-n])
  # A start that equals the previous stop up to rounding (a few units in
  # the last place, as from times computed in different ways) continues it.
  near <- abs(start - prev_stop) <= 4 * .Machine$double.eps *
    pmax(abs(start), abs(prev_stop))
  if (!is.na(k <- first(cont & start < prev_start))) {
    row_msg(k, "rows out of time order (start ", start[k],
            " comes before the previous row's start ", prev_start[k], ")")
  }
  if (!is.na(k <- first(cont & !near & start < prev_stop))) {
    p <- rows_digits(start[k], prev_stop[k])
    row_msg(k, "the interval (", p[1L], ", ", format(stop[k], digits = 15),
            "] overlaps the previous row, which ends at ", p[2L], "; each ",
            "start must equal the previous row's stop until the next start ",
            "of 0")
  }
  if (!is.na(k <- first(cont & !near & start > prev_stop))) {
    p <- rows_digits(start[k], prev_stop[k])
    row_msg(k, "gap between the previous row's stop (", p[2L],
            ") and this start (", p[1L], "); each start must equal the ",
            "previous row's stop until the next start of 0")
  }
  if (!is.null(event) && !is.na(k <- first(event == 1 & !last_row))) {
    row_msg(k, "the event is set on a row that is not the subject's last; ",
            "only the last row of a subject may carry the event")
  }
  theta <- cumsum(opens_record(start) | new_subject)
  x <- fr$x
  if (ncol(x) > 0L && n > 1L) {
    same <- theta[-1L] == theta[-n]
    # a column at a time: two shifted copies of a large x would be its size
    # twice over
    differs <- logical(n - 1L)
    for (j in seq_len(ncol(x))) {
      v <- x[, j]
      differs <- differs | v[-1L] != v[-n]
    }
    if (!is.na(k <- first(same & differs))) {
      row_msg(k + 1L, "the cure covariates change within a theta record ",
              "(rows from one start of 0 to the next); they must be ",
              "constant there")
    }
  }
  invisible(list(new_subject = new_subject, last_row = last_row,
                 theta = theta))
}

# A row whose start is 0 opens a theta record; the rows that follow it
# until the next such row continue it.
opens_record <- function(start) start == 0

# Two numbers printed with as many digits as it takes to tell them apart.
rows_digits <- function(a, b) {
  for (dg in 15:17) {
    p <- c(format(a, digits = dg), format(b, digits = dg))
    if (p[1L] != p[2L]) break
  }
  p
}
