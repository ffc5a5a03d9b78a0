# The layout's lengths and invariants, the R side of the compiled
# check_layout: a bad layout is refused with a message about the R object
# before anything is handed over, and the compiled routines check the same
# things again.

# Lengths of the layout's arrays against its counts: the compiled routines
# cannot see the length of an R vector, so this is what keeps them inside.
check_layout_lengths <- function(layout) {
  if (!is.list(layout)) stop("'layout' must be a list", call. = FALSE)
  counts <- c("number_of_subject", "number_of_record_theta",
              "number_of_record_cox", "nsplines_bd", "rank_penalty", "nbins")
  for (nm in counts) check_count(layout[[nm]], paste0("layout$", nm))
  ns <- layout$number_of_subject
  nt <- layout$number_of_record_theta
  nc <- layout$number_of_record_cox
  np <- layout$nsplines_bd
  nr <- layout$rank_penalty
  nb <- layout$nbins
  check_vector(layout$number_of_measurement_psubject, ns,
                "layout$number_of_measurement_psubject")
  check_vector(layout$event, nc, "layout$event")
  check_vector(layout$begin, nc, "layout$begin")
  check_vector(layout$upto, nc, "layout$upto")
  check_vector(layout$sb_bd, nc * np, "layout$sb_bd")
  check_vector(layout$sbm_bd, nb * np, "layout$sbm_bd")
  check_vector(layout$width, 1L, "layout$width")
  check_vector(layout$penalty_bd, nr * nr, "layout$penalty_bd")
  if (!is.null(layout$x)) check_vector(layout$x, nt * ncol_of(layout$x), "layout$x")
  if (!is.null(layout$w)) check_vector(layout$w, nc * ncol_of(layout$w), "layout$w")
  invisible(layout)
}

# The invariants of a data layout that the compiled routines rely on to stay
# inside their arrays, checked in R so that a bad layout is refused with a
# message about the R object before anything is handed over. The lengths of
# the arrays are checked by check_layout_lengths(); this adds what their
# contents must satisfy. The compiled code checks the same things again.
check_layout_invariants <- function(layout) {
  ns <- layout$number_of_subject
  nt <- layout$number_of_record_theta
  nc <- layout$number_of_record_cox
  if (layout$nbins < 1) {
    stop("'layout$nbins' must be at least 1", call. = FALSE)
  }
  if (layout$rank_penalty > layout$nsplines_bd) {
    stop("'layout$rank_penalty' must be at most 'layout$nsplines_bd' (",
         layout$nsplines_bd, ")", call. = FALSE)
  }
  upto <- layout$upto
  if (!whole_between(upto, 1, layout$nbins)) {
    stop("'layout$upto' must hold whole numbers in 1..nbins (nbins = ",
         layout$nbins, ")", call. = FALSE)
  }
  counts <- layout$number_of_measurement_psubject
  if (!whole_between(counts, 1)) {
    stop("'layout$number_of_measurement_psubject' must hold whole numbers ",
         "of at least 1", call. = FALSE)
  }
  if (sum(counts) != nc) {
    stop("'layout$number_of_measurement_psubject' must add up to ",
         "'layout$number_of_record_cox' (", nc, "), not ", sum(counts),
         call. = FALSE)
  }
  # A theta record may not run from one subject into the next. Where every
  # record opens one, as with a record a subject, that holds as a whole.
  begin <- as.double(layout$begin)
  all_open <- layout_all_open(begin)
  if (!all_open) {
    first <- cumsum(c(1, counts))[-c(1, ns + 1)]
    bad <- first[is.na(begin[first]) | begin[first] != 0]
    if (length(bad) > 0) {
      stop("'layout$begin' must be 0 at the first Cox record of every ",
           "subject after the first (record ", bad[1], " is not)",
           call. = FALSE)
    }
  }
  # begin(1) is never read: record 1 always starts a theta record.
  ntheta <- if (nc == 0) 0 else if (all_open) nc else {
    1 + sum(begin == 0, na.rm = TRUE) - isTRUE(begin[1L] == 0)
  }
  if (ntheta != nt) {
    stop("'layout$begin' defines ", ntheta, " theta records, but ",
         "'layout$number_of_record_theta' is ", nt, call. = FALSE)
  }
  invisible(layout)
}

# Whether every record opens a theta record (begin all 0), read without a
# temporary of the records' length.
layout_all_open <- function(begin) {
  length(begin) > 0L && !anyNA(begin) && min(begin) == 0 && max(begin) == 0
}

ncol_of <- function(m) {
  if (is.null(m)) 0L else if (is.matrix(m)) ncol(m) else 1L
}
