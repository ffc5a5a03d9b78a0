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
  # the first TRUE, NA for none; which() would allocate n integers
  first <- function(cond) {
    k <- which.max(cond)
    if (length(k) && isTRUE(cond[k])) k else NA_integer_
  }
  # Each rule is read first as a whole, without temporaries of the rows'
  # length, and row by row only to name the first row that breaks it.
  if (!is.finite(sum(start) + sum(stop)) &&
      !is.na(k <- first(!is.finite(start) | !is.finite(stop)))) {
    row_msg(k, "start and stop times must be finite")
  }
  if (n > 0L && min(start, stop) < 0 &&
      !is.na(k <- first(start < 0 | stop < 0))) {
    row_msg(k, "times must not be negative")
  }
  shorter <- any(stop <= start)
  if (shorter && !is.na(k <- first(stop == start))) {
    row_msg(k, "zero-length interval (start = stop = ", start[k],
            "); every row must cover a positive length of time")
  }
  if (shorter && !is.na(k <- first(stop < start))) {
    row_msg(k, "'stop' (", stop[k], ") must be greater than 'start' (",
            start[k], ")")
  }
  if (!is.null(event) && !isTRUE(sum(event == 0) + sum(event == 1) == n) &&
      !is.na(k <- first(!(event %in% c(0, 1))))) {
    given <- if (is.null(fr$event_given)) event[k] else fr$event_given[k]
    row_msg(k, "the event indicator must be 0 or 1 (or 1/2 for censored/",
            "event, as Surv() reads it, or logical), not ", given,
            if (isTRUE(fr$coded_12)) paste0("; its largest value is 2, so ",
                                            "it is read as coded 1/2"))
  }
  # Subjects that increase from row to row have a row each, as most large
  # data sets do: the rules between a subject's rows then hold by
  # themselves, and nothing of the rows' length need be built for them.
  one_row <- isFALSE(is.unsorted(subject, strictly = TRUE))
  if (one_row) {
    new_subject <- rep(TRUE, n)
    last_row <- new_subject
  } else {
    new_subject <- c(TRUE, subject[-1L] != subject[-n])
    last_row <- c(new_subject[-1L], TRUE)
  }
  # a subject whose rows are not contiguous opens two runs
  opened <- if (one_row) integer(0) else subject[new_subject]
  if (anyDuplicated(opened)) {
    dup <- opened[anyDuplicated(opened)]
    stop("the rows of each subject must be contiguous in '", where,
         "', but id ", format(id[match(dup, subject)]), " appears in ",
         "separate blocks; sort the rows by id first", call. = FALSE)
  }
  first_start <- if (one_row) {
    if (n > 0L && max(start) != 0) first(start != 0) else NA_integer_
  } else {
    first(new_subject & start != 0)
  }
  if (!is.na(k <- first_start)) {
    row_msg(k, "the first row of a subject must start at 0 (it starts at ",
            start[k], "); delayed entry (left truncation) is not part of ",
            "the model",
            if (isFALSE(fr$id_given)) {
              paste0("; without 'id' every row is a subject of its own: ",
                     "for several rows a subject, give the subject ",
                     "identifier as 'id'")
            })
  }
  # The rows that continue the one before (none in data of one row a
  # subject), each read against it: a few vectors of their number, not of
  # the rows'.
  cont <- if (one_row) integer(0) else which(!new_subject & start != 0)
  at <- start[cont]
  prev_start <- start[cont - 1L]
  prev_stop <- stop[cont - 1L]
  # A start that equals the previous stop up to rounding (a few units in
  # the last place, as from times computed in different ways) continues it.
  near <- abs(at - prev_stop) <= 4 * .Machine$double.eps *
    pmax(abs(at), abs(prev_stop))
  if (!is.na(j <- first(at < prev_start))) {
    k <- cont[j]
    row_msg(k, "rows out of time order (start ", start[k],
            " comes before the previous row's start ", prev_start[j], ")")
  }
  if (!is.na(j <- first(!near & at < prev_stop))) {
    k <- cont[j]
    p <- rows_digits(start[k], prev_stop[j])
    row_msg(k, "the interval (", p[1L], ", ", format(stop[k], digits = 15),
            "] overlaps the previous row, which ends at ", p[2L], "; each ",
            "start must equal the previous row's stop until the next start ",
            "of 0")
  }
  if (!is.na(j <- first(!near & at > prev_stop))) {
    k <- cont[j]
    p <- rows_digits(start[k], prev_stop[j])
    row_msg(k, "gap between the previous row's stop (", p[2L],
            ") and this start (", p[1L], "); each start must equal the ",
            "previous row's stop until the next start of 0")
  }
  if (!is.null(event) && !one_row &&
      !is.na(k <- first(event == 1 & !last_row))) {
    row_msg(k, "the event is set on a row that is not the subject's last; ",
            "only the last row of a subject may carry the event")
  }
  theta <- if (one_row) seq_len(n) else
    cumsum(opens_record(start) | new_subject)
  x <- fr$x
  # a row that continues the one before is in its theta record
  if (ncol(x) > 0L && length(cont) > 0L) {
    differs <- logical(length(cont))
    for (j in seq_len(ncol(x))) {
      differs <- differs | x[cont, j] != x[cont - 1L, j]
    }
    if (!is.na(j <- first(differs))) {
      row_msg(cont[j], "the cure covariates change within a theta record ",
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
