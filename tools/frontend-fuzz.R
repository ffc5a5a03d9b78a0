# Front-end fuzz: random mutations of a valid data frame and of the settings
# (missing values, wrong types, swapped or dropped columns, extreme values,
# empty data, vectors where a scalar is expected, broken formulas) are
# passed to cure_mcmc(), each in a child R process. Every case must end in
# a fit or in an R error caught by the child; a signal (a crash), a time-out
# (a hang) or a child that dies any other way fails the run. Errors whose
# message says nothing about the input are listed as unclear.
#   R_LIBS=<library with curesampler> Rscript tools/frontend-fuzz.R
# Environment: FRONTEND_CASES (default 400), FRONTEND_SEED (default 1),
# FRONTEND_JOBS (parallel children, default 4), FRONTEND_TIMEOUT (seconds
# per child, default 120), FRONTEND_DIR (cases, outputs and the list of
# error messages; default /tmp/curesampler-frontend-fuzz).
suppressPackageStartupMessages(library(curesampler))
if (!exists("cure_mcmc", envir = asNamespace("curesampler"), inherits = FALSE)) {
  message("frontend-fuzz: curesampler has no cure_mcmc() yet; nothing to do")
  quit(status = 0)
}

env_num <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) as.numeric(v) else default
}
n_cases <- env_num("FRONTEND_CASES", 400)
jobs <- env_num("FRONTEND_JOBS", 4)
timeout <- env_num("FRONTEND_TIMEOUT", 120)
set.seed(env_num("FRONTEND_SEED", 1))

# A valid data set in counting-process form: each subject has one to three
# rows, w1 changes along them, the event (if any) is on the last row.
base_data <- function(n = 40) {
  rows <- lapply(seq_len(n), function(i) {
    m <- sample.int(3, 1)
    cuts <- c(0, sort(runif(m, 0.2, 8)))
    data.frame(id = i, start = cuts[-(m + 1)], stop = cuts[-1],
               event = c(rep(0, m - 1), rbinom(1, 1, 0.6)),
               w1 = rnorm(m), w2 = rnorm(1), x1 = rbinom(1, 1, 0.5))
  })
  do.call(rbind, rows)
}
base_args <- function() {
  list(formula = quote(Surv(start, stop, event) ~ w1 + w2), cure = ~ x1,
       id = "id", chains = 1, iter = 50, burnin = 20, pilot = 0,
       nbins = 100, verbose = FALSE)
}

extremes <- list(NA, NaN, Inf, -Inf, 1e308, -1e308, 5e-324, 0, -1, -0.5,
                 .Machine$integer.max, 1e10)
odd_scalars <- list(NA, NaN, Inf, -Inf, 0, -1, 1.5, 1e9, "10", TRUE,
                    c(50, 60), integer(0), NULL, list(1), factor("a"),
                    .Machine$integer.max)
columns <- c("id", "start", "stop", "event", "w1", "w2", "x1")

# Each mutation changes the case and says what it did; one that finds
# nothing to work on (no rows, no such column left) leaves it alone.
present <- function(cs) intersect(columns, names(cs$data))
mutations <- list(
  na = function(cs) {
    if (nrow(cs$data) == 0 || length(present(cs)) == 0) return(cs)
    col <- sample(present(cs), 1)
    k <- sample.int(nrow(cs$data), max(1, rbinom(1, nrow(cs$data), 0.1)))
    cs$data[[col]][k] <- NA
    cs$what <- c(cs$what, paste0("NA in ", col))
    cs
  },
  extreme = function(cs) {
    if (nrow(cs$data) == 0 || length(present(cs)) == 0) return(cs)
    col <- sample(present(cs), 1)
    v <- sample(extremes, 1)[[1]]
    k <- sample.int(nrow(cs$data), min(nrow(cs$data), 1 + rbinom(1, 3, 0.3)))
    cs$data[[col]][k] <- v
    cs$what <- c(cs$what, paste0(format(v), " in ", col))
    cs
  },
  type = function(cs) {
    if (length(present(cs)) < 2) return(cs)
    col <- sample(present(cs), 1)
    to <- sample(c("character", "factor", "logical", "complex", "list",
                   "Date"), 1)
    v <- cs$data[[col]]
    cs$data[[col]] <- switch(to, character = as.character(v),
                             factor = factor(v), logical = v > median(v),
                             complex = as.complex(v), list = as.list(v),
                             Date = as.Date(v, origin = "2000-01-01"))
    cs$what <- c(cs$what, paste0(col, " as ", to))
    cs
  },
  swap = function(cs) {
    if (length(present(cs)) < 2) return(cs)
    two <- sample(present(cs), 2)
    tmp <- cs$data[[two[1]]]
    cs$data[[two[1]]] <- cs$data[[two[2]]]
    cs$data[[two[2]]] <- tmp
    cs$what <- c(cs$what, paste("swapped", two[1], "and", two[2]))
    cs
  },
  drop = function(cs) {
    if (length(present(cs)) < 2) return(cs)
    col <- sample(present(cs), 1)
    cs$data[[col]] <- NULL
    cs$what <- c(cs$what, paste("no column", col))
    cs
  },
  rows = function(cs) {
    how <- sample(c("empty", "one", "duplicated", "shuffled", "reversed",
                    "one subject"), 1)
    d <- cs$data
    cs$data <- switch(how, empty = d[0, ], one = d[1, ],
                      duplicated = rbind(d, d),
                      shuffled = d[sample.int(nrow(d)), ],
                      reversed = d[rev(seq_len(nrow(d))), ],
                      "one subject" = d[d$id == d$id[1], ])
    cs$what <- c(cs$what, paste(how, "rows"))
    cs
  },
  times = function(cs) {
    if (nrow(cs$data) == 0 || length(present(cs)) == 0) return(cs)
    how <- sample(c("stop before start", "negative start", "zero length",
                    "gap", "overlap", "all censored", "all events",
                    "event 2", "event 0.5", "event mid-subject",
                    "constant covariate", "huge times"), 1)
    d <- cs$data
    k <- sample.int(nrow(d), 1)
    switch(how,
      "stop before start" = d$stop[k] <- d$start[k] - 1,
      "negative start" = d$start[k] <- -1,
      "zero length" = d$stop[k] <- d$start[k],
      gap = d$start[k] <- d$start[k] + 0.1,
      overlap = d$start[k] <- d$start[k] - 0.1,
      "all censored" = d$event <- 0,
      "all events" = d$event <- 1,
      "event 2" = d$event[k] <- 2,
      "event 0.5" = d$event[k] <- 0.5,
      "event mid-subject" = d$event[d$start == 0] <- 1,
      "constant covariate" = d$w1 <- 1,
      "huge times" = {
        d$start <- d$start * 1e200
        d$stop <- d$stop * 1e200
      })
    cs$data <- d
    cs$what <- c(cs$what, how)
    cs
  },
  setting = function(cs) {
    nm <- sample(c("chains", "iter", "burnin", "thin", "ndx", "order",
                   "nbins", "boundary", "n_splines_estimate", "sd_cov",
                   "sd_frailty", "nu_bd", "adelta_bd", "bdelta_bd", "pilot",
                   "updatesd", "cores", "verbose", "id", "init", "proposal"),
                 1)
    v <- sample(odd_scalars, 1)[[1]]
    if (is.null(v)) cs$args[nm] <- list(NULL) else cs$args[[nm]] <- v
    cs$what <- c(cs$what, paste0(nm, " = ", paste(deparse(v), collapse = "")))
    cs
  },
  formula = function(cs) {
    how <- sample.int(9, 1)
    f <- list(quote(Surv(stop, start, event) ~ w1 + w2),
              quote(Surv(start, stop, event) ~ nothere),
              quote(Surv(start, stop, event) ~ 1),
              quote(Surv(stop, event) ~ w1),
              quote(Surv(start, stop, event) ~ w1 * w2 + I(w1^2)),
              quote(event ~ w1),
              "Surv(start, stop, event) ~ w1",
              quote(Surv(start, stop, event) ~ w1 + w2),
              quote(Surv(start, stop, event) ~ w1 + w2))[[how]]
    cs$args$formula <- f
    if (how == 8) cs$args$cure <- sample(list(~ w1, ~ nothere, NULL, "x1",
                                              ~ factor(x1), ~ 0), 1)[[1]]
    if (how == 9) cs$args$cure <- ~ x1 + w1 + w2
    cs$what <- c(cs$what, paste("formula", paste(deparse(f), collapse = ""),
                                if (how >= 8) paste("cure",
                                  paste(deparse(cs$args$cure), collapse = ""))))
    cs
  }
)

# The child: runs one case, says how it ended, always exits 0 unless
# something below R's condition system failed.
child_code <- '
args <- commandArgs(TRUE)
suppressPackageStartupMessages({library(survival); library(curesampler)})
cs <- readRDS(args[1])
res <- tryCatch({
  fit <- do.call(cure_mcmc, c(cs$args, list(data = cs$data)))
  if (!inherits(fit, "cure_mcmc")) stop("cure_mcmc returned no fit")
  "FIT"
}, error = function(e) paste("ERROR", conditionMessage(e)))
writeLines(res, args[2])
'
# Outside R's session directory, which goes when this process ends.
work <- Sys.getenv("FRONTEND_DIR", "/tmp/curesampler-frontend-fuzz")
unlink(work, recursive = TRUE)
dir.create(work, recursive = TRUE)
child <- file.path(work, "child.R")
writeLines(child_code, child)

cases <- vector("list", n_cases)
for (i in seq_len(n_cases)) {
  cs <- list(data = base_data(), args = base_args(), what = character())
  for (m in sample(names(mutations), sample(1:3, 1, prob = c(0.6, 0.3, 0.1)))) {
    # A mutation that cannot apply to what earlier ones left is skipped.
    cs <- tryCatch(mutations[[m]](cs), error = function(e) cs)
  }
  cs$file <- file.path(work, sprintf("case-%04d.rds", i))
  saveRDS(cs[c("data", "args", "what")], cs$file)
  cases[[i]] <- cs
}
# Distinct inputs: the same mutation can land on the same data twice.
digests <- unname(tools::md5sum(vapply(cases, `[[`, "", "file")))

run_case <- function(cs) {
  out <- sub("\\.rds$", ".out", cs$file)
  err <- sub("\\.rds$", ".err", cs$file)
  status <- suppressWarnings(system2("timeout",
    c("-s", "KILL", timeout, file.path(R.home("bin"), "Rscript"), "--vanilla",
      child, cs$file, out), stdout = FALSE, stderr = err))
  result <- if (file.exists(out)) readLines(out, warn = FALSE) else ""
  stderr_text <- paste(readLines(err, warn = FALSE), collapse = "\n")
  kind <- if (status == 0 && length(result) > 0 && result[1] == "FIT") {
    "fit"
  } else if (status == 0 && length(result) > 0 && startsWith(result[1], "ERROR")) {
    "error"
  } else if (status == 137 || status == 124) {
    "hang"
  } else if (status > 128 || grepl("caught segfault|caught bus|illegal operation",
                                   stderr_text)) {
    "crash"
  } else {
    "died"
  }
  list(kind = kind, status = status, message = paste(result, collapse = " "),
       stderr = stderr_text)
}
t0 <- proc.time()[["elapsed"]]
results <- parallel::mclapply(cases, run_case, mc.cores = jobs,
                              mc.preschedule = FALSE)
elapsed <- proc.time()[["elapsed"]] - t0
kinds <- vapply(results, `[[`, "", "kind")

# An error is clear when its message is the package's own (it names an
# argument, a column or a variable); R's internal messages are not.
internal <- paste(c("subscript out of bounds", "missing value where",
                    "argument is of length zero", "non-numeric argument",
                    "not subsettable", "invalid 'type'", "NAs produced",
                    "arguments imply differing", "replacement has",
                    "undefined columns", "cannot open", "attempt to apply",
                    "incorrect number of dimensions", "non-conformable",
                    "could not find function", "unimplemented type",
                    "invalid argument to unary", "NA/NaN/Inf in foreign",
                    "promise already under evaluation"), collapse = "|")
messages <- vapply(results, `[[`, "", "message")
unclear <- kinds == "error" & grepl(internal, messages)

cat(sprintf("frontend-fuzz: %d cases (%d distinct inputs) in %.0fs\n",
            n_cases, length(unique(digests)), elapsed))
print(table(factor(kinds, c("fit", "error", "crash", "hang", "died"))))
whats <- vapply(cases, function(cs) paste(cs$what, collapse = "; "), "")
cat(sprintf("distinct mutation descriptions: %d\n", length(unique(whats))))
if (any(unclear)) {
  cat("\nerrors that do not say what was wrong with the input:\n")
  u <- unique(data.frame(what = whats[unclear], message = substr(messages[unclear], 7, 200)))
  for (k in seq_len(nrow(u))) cat(sprintf("  [%s] -> %s\n", u$what[k], u$message[k]))
}
# Every distinct error message, with how often it came, for reading.
tab <- sort(table(sub(" *\\(.*", "", substr(messages[kinds == "error"], 7, 90))),
            decreasing = TRUE)
writeLines(sprintf("%5d  %s", tab, names(tab)), file.path(work, "messages.txt"))
cat(sprintf("%d distinct error messages (list: %s)\n", length(tab),
            file.path(work, "messages.txt")))
bad <- kinds %in% c("crash", "hang", "died")
if (any(bad)) {
  cat("\ncases that crashed, hung or died (inputs kept in", work, "):\n")
  for (k in which(bad)) {
    cat(sprintf("  %s [%s] status %d\n%s\n", basename(cases[[k]]$file), whats[k],
                results[[k]]$status, substr(results[[k]]$stderr, 1, 2000)))
  }
  quit(status = 1)
}
cat("frontend-fuzz: every case ended in a fit or an R error\n")
