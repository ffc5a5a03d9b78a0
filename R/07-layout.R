# The sampler's data layout from checked rows (see frame_read() and
# check_rows()). Subjects go in order of id, keeping each subject's rows in
# the order given (already checked to be time order). Every row that opens a
# theta record (see opens_record()) gets begin = 0; continuing rows get
# begin = 1.
#
# Bins: nbins cells of equal width from 0 to the end of the baseline's
# range: the cure threshold when it is finite, else the end of follow-up
# (the largest stop). Bins are closed on the right, so a row ending exactly
# on the edge between bins b and b + 1 has upto = b: it has not entered bin
# b + 1. Edges are taken as b * end / nbins, which is the double nearest the
# exact edge, so a stop written as that decimal lands on it.
#
# With a finite cure threshold T the latent distribution is 1 from T on:
# every row that ends after T, or at T without an event, goes to one more
# bin, nbins + 1, the cured bin, where the compiled code takes a theta
# record's cumulative hazard as infinite. An event at T keeps its density.
layout_build <- function(fr, rows, nbins, ndx, order, boundary = NULL,
                         threshold = Inf) {
  subject <- if (is.null(fr$subject)) frame_subjects(fr$id) else fr$subject
  # rows that come in order of id, as they mostly do, are not copied
  sorted <- isFALSE(is.unsorted(subject))
  ord <- if (sorted) seq_along(subject) else order(subject, seq_along(subject))
  in_order <- function(v) if (sorted) v else v[ord]
  in_order_rows <- function(m) if (sorted) m else m[ord, , drop = FALSE]
  start <- in_order(fr$start)
  stop <- in_order(fr$stop)
  event <- in_order(fr$event)
  new_subject <- in_order(rows$new_subject)
  nc <- length(start)
  theta_start <- opens_record(start)
  tmax <- max(stop)
  cured <- is.finite(threshold)
  end <- baseline_end(threshold, tmax)
  if (is.null(boundary)) boundary <- end
  width <- end / nbins
  at <- if (tmax <= end) stop else pmin(stop, end)
  upto <- layout_upto(at, end, nbins)
  mids <- (seq_len(nbins) - 0.5) * width
  if (cured) {
    beyond <- stop > threshold | (stop == threshold & event == 0)
    upto[beyond] <- as.integer(nbins) + 1L
    # the cured bin's hazard is never used; its row is the basis at T
    mids <- c(mids, end)
  }
  sub_index <- cumsum(new_subject)
  # one row a subject, the common case, keeps the frame's own x
  x <- in_order_rows(fr$x)
  if (!all(theta_start)) x <- x[theta_start, , drop = FALSE]
  w <- in_order_rows(fr$w)
  # a string a row, which nothing reads, would be most of the fit's size;
  # w without them stays the frame's own, not a copy
  if (!is.null(rownames(x))) rownames(x) <- NULL
  if (!is.null(rownames(w))) rownames(w) <- NULL
  nspl <- as.integer(ndx) + 3L
  layout <- list(
    number_of_subject = max(sub_index),
    number_of_record_theta = sum(theta_start),
    number_of_record_cox = nc,
    number_of_measurement_psubject = as.integer(tabulate(sub_index)),
    event = event,
    begin = as.double(!theta_start),
    nsplines_bd = nspl,
    rank_penalty = nspl,
    sb_bd = NULL,
    sbm_bd = bspline_basis(mids, 0, boundary, ndx),
    nbins = as.integer(nbins) + as.integer(cured),
    width = width,
    upto = upto,
    penalty_bd = penalty_matrix(nspl - 3L, 3L, order),
    x = x,
    w = w,
    cured_bin = if (cured) as.integer(nbins) + 1L else 0L)
  info <- list(order = ord, id = layout_ids(in_order(fr$id)), tmax = tmax,
               boundary = boundary, threshold = threshold,
               ndx = as.integer(ndx), order_penalty = as.integer(order),
               n_events = sum(event), time_at_risk = sum(stop - start))
  # The basis of the rows, the layout's largest part, last: the row-long
  # vectors made on the way that the layout does not hold go first.
  rm(theta_start, new_subject, sub_index, start, stop)
  if (cured) rm(beyond)
  collect_garbage(nc)
  layout["sb_bd"] <- list(bspline_basis(at, 0, boundary, ndx))
  # B-spline values lie in [0, 1], so their sum is finite exactly when
  # they all are; it reads the basis without a copy of its size
  if (!is.finite(sum(layout$sb_bd)) || !is.finite(sum(layout$sbm_bd)) ||
      !is.finite(width) || width <= 0) {
    layout_extreme(tmax, threshold, boundary, end)
  }
  list(layout = layout, info = info)
}

# Each subject's id once, in order: ids that increase from row to row are
# that already, and are kept as they are rather than copied.
layout_ids <- function(id) {
  if (is.null(attributes(id)) && ids_increase(id)) return(id)
  unique(id)
}

# What to say when the spline basis cannot span the baseline's range: the
# setting that stretched it, or the times themselves.
layout_extreme <- function(tmax, threshold, boundary, end) {
  if (is.finite(threshold) && threshold > tmax) {
    stop("'cure_threshold' (", format(threshold), ") is too large for the ",
         "spline basis of the baseline hazard, which spans the time from 0 ",
         "to it: it must be a time on the scale of the follow-up, which ",
         "ends at ", format(tmax), call. = FALSE)
  }
  if (boundary > end) {
    stop("'boundary' (", format(boundary), ") is too large for the spline ",
         "basis of the baseline hazard: it must be a time on the scale of ",
         "the follow-up, which ends at ", format(tmax), call. = FALSE)
  }
  stop("the time scale (largest stop time ", format(tmax), ") is too ",
       "extreme for the spline basis of the baseline hazard; rescale the ",
       "times (for example to months or years)", call. = FALSE)
}

# Whether some subject of a layout (or of its list, layout_list()) has two
# or more theta records.
layout_episodes <- function(layout) {
  layout$number_of_record_theta > layout$number_of_subject
}

# Last bin covered by a record ending at `stop`: the b with
# edge(b - 1) < stop <= edge(b).
layout_upto <- function(stop, tmax, nbins) {
  edges <- (0:nbins) * tmax / nbins
  u <- findInterval(stop, edges, left.open = TRUE)
  as.integer(pmin(pmax(u, 1L), nbins))
}

# Invariants of the layout that the log-posterior relies on, and time order
# within theta records; a last guard before compiled code, independent of
# how the layout was built.
layout_validate <- function(layout) {
  tryCatch({
    check_layout_lengths(layout)
    check_layout_invariants(layout)
    # the rows that continue a theta record, each against the one before
    inside <- if (layout_all_open(layout$begin)) integer(0) else
      which(layout$begin != 0)
    inside <- inside[inside > 1L]
    if (any(layout$upto[inside] < layout$upto[inside - 1L])) {
      stop("'layout$upto' decreases within a theta record", call. = FALSE)
    }
  }, error = function(e) {
    stop("internal error: ", conditionMessage(e), call. = FALSE)
  })
  invisible(layout)
}

# The two runs of arguments that logpost_ and promtimectd_ both take, each
# of the type the routines read: `records`, the records of the data set,
# and `baseline`, the spline basis, bins and penalty of the baseline hazard.
layout_args <- function(layout) {
  list(
    records = list(
      number_of_subject = as.integer(layout$number_of_subject),
      number_of_record_theta = as.integer(layout$number_of_record_theta),
      number_of_record_cox = as.integer(layout$number_of_record_cox),
      number_of_measurement_psubject =
        as.integer(layout$number_of_measurement_psubject),
      event = as_double(layout$event),
      begin = as_double(layout$begin)),
    baseline = list(
      sb_bd = as_double(layout$sb_bd),
      sbm_bd = as_double(layout$sbm_bd),
      nbins = as.integer(layout$nbins),
      width = as.double(layout$width),
      upto = as.integer(layout$upto),
      penalty_bd = as_double(layout$penalty_bd)))
}

# The layout as the compiled draw evaluator reads it: logpost_'s data
# arguments by name, each of the type it is read as, with the two prior
# standard deviations.
# With the model's options: the cured bin (0 for none) and whether the
# model has a frailty.
layout_list <- function(layout, sd_cov, sd_frailty, frailty = TRUE) {
  data <- c(layout, list(sd_cov = sd_cov, sd_frailty = sd_frailty))
  args <- logpost_args(data, list(pen_bd = 0, frailty1 = 0, frailty2 = 0))
  args <- args[setdiff(names(args), c("phi_bd", "pen_bd", "frailty1",
                                      "frailty2", "beta", "lambda"))]
  cured <- layout$cured_bin
  c(args, list(cured_bin = if (is.null(cured)) 0L else as.integer(cured),
               frailty = isTRUE(frailty)))
}

# The large data arrays that are already doubles are passed as they are,
# not copied (NULL becomes double()).
as_double <- function(v) if (is.double(v)) v else as.double(v)

# The 26 arguments of logpost_, by name and in order, each of the type the
# routine reads: the data arrays of `data` (a layout with sd_cov and
# sd_frailty) and the parameters of `state`.
logpost_args <- function(data, state) {
  nothing <- function(v) if (is.null(v)) double() else v
  runs <- layout_args(data)
  c(runs$records,
    list(nsplines_bd = as.integer(data$nsplines_bd),
         rank_penalty = as.integer(data$rank_penalty),
         phi_bd = as.double(nothing(state$phi_bd))),
    runs$baseline,
    list(pen_bd = as.double(state$pen_bd),
         frailty1 = as.double(state$frailty1),
         frailty2 = as.double(state$frailty2),
         x = as_double(nothing(data$x)),
         beta = as.double(nothing(state$beta)),
         nbeta = ncol_of(data$x),
         w = as_double(nothing(data$w)),
         lambda = as.double(nothing(state$lambda)),
         nlambda = ncol_of(data$w),
         sd_cov = as.double(data$sd_cov),
         sd_frailty = as.double(data$sd_frailty)))
}
