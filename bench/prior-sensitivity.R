# Does prior_sensitivity() flag what the prior moves? Each case is fitted
# with the default prior sd of the coefficients (sd_cov = 10) and refitted
# with sd_cov = 2 and 50, each from the same seed, run until converged. Every
# quantity of the diagnostic (sampled parameters, the sample's cure
# fraction, the cure probability by pattern) is read at the draws the
# diagnostic takes, and its move is the difference of its posterior means
# in the two refits over its posterior sd in the default fit. A quantity
# that moves by more than 0.5 sd must be flagged; the unflagged ones that
# move by 0.2 to 0.5 sd are counted. Prints each case's table, then a line
# per case.
#   Rscript bench/prior-sensitivity.R [case ...]   (package installed; 4
#     cores; cases: the bench cases of bench/fit-cases.R, readme_colon and
#     the vignette's vig_colon and vig_pbc, and colon_rec_frailty; by
#     default all but the slow colon_rec_frailty; SEED=2 in the
#     environment fits from another seed)
source(file.path("bench", "fit-cases.R"))
options(width = 120)

cases$readme_colon <- function(...) {
  cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
            data = subset(colon, etype == 1), cores = cores, ...)
}
cases$colon_rec_frailty <- function(...) {
  cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
            data = subset(colon, etype == 1), frailty = TRUE, cores = cores,
            ...)
}
cases$vig_colon <- function(...) {
  rec <- subset(colon, etype == 1)
  rec$years <- rec$time / 365.25
  rec$start <- 0
  cure_mcmc(Surv(start, years, status) ~ rx + node4, cure = ~ rx + node4,
            data = rec, id = id, chains = 2, cores = 2, ...)
}
cases$vig_pbc <- function(...) {
  base <- subset(pbc, id <= 312, select = c(id, time, status, trt, age, sex))
  pbc2 <- tmerge(base, base, id = id, death = event(time, status == 2))
  pbc2 <- tmerge(pbc2, pbcseq, id = id, bili = tdc(day, bili),
                 albumin = tdc(day, albumin))
  pbc2$start <- pbc2$tstart / 365.25
  pbc2$stop <- pbc2$tstop / 365.25
  cure_mcmc(Surv(start, stop, death) ~ log(bili) + albumin, cure = ~ age,
            data = pbc2, id = id, chains = 2, cores = 2, ...)
}

# The quantities' draws, at the draws the diagnostic reads.
quantities <- function(fit) {
  total <- sum(vapply(fit$draws, nrow, 1L))
  keep <- curesampler:::psens_keep(total,
                                   curesampler:::psens_ndraws(fit, total))
  curesampler:::psens_inputs(fit, keep)$q
}

seed <- as.integer(Sys.getenv("SEED", "1"))
fit_case <- function(nm, sd_cov) {
  set.seed(seed)
  suppressWarnings(cases[[nm]](sd_cov = sd_cov, verbose = FALSE))
}

which <- commandArgs(trailingOnly = TRUE)
if (length(which) == 0L) {
  which <- setdiff(names(cases), "colon_rec_frailty")
}
lines <- list()
for (nm in which) {
  t0 <- proc.time()[["elapsed"]]
  fit <- fit_case(nm, 10)
  t1 <- proc.time()[["elapsed"]]
  tab <- prior_sensitivity(fit)
  t2 <- proc.time()[["elapsed"]]
  invisible(summary(fit))
  t3 <- proc.time()[["elapsed"]]
  lo <- quantities(fit_case(nm, 2))
  hi <- quantities(fit_case(nm, 50))
  q <- quantities(fit)
  sd <- apply(q, 2L, stats::sd)
  moved <- abs(colMeans(hi) - colMeans(lo)) / sd
  moved[sd == 0] <- 0
  tab$moved_sd <- unname(moved[tab$quantity])
  flagged <- tab$diagnosis != ""
  k <- unlist(tab[1L, grep("^k_", names(tab))])
  cat(sprintf("\n== %s: %d subjects, %d draws read of %d, %s; fit %.1f s, ",
              nm, fit$counts[["subjects"]], attr(tab, "ndraws"),
              sum(vapply(fit$draws, nrow, 1L)),
              if (curesampler:::fit_has_frailty(fit)) "frailty" else
                "no frailty", t1 - t0),
      sprintf("prior_sensitivity() %.2f s, summary() %.2f s\n", t2 - t1,
              t3 - t2), sep = "")
  cat(sprintf("Pareto k: %s (threshold %.2f)\n",
              paste(sprintf("%s %.2f", names(k), k), collapse = ", "),
              attr(tab, "k_threshold")))
  shown <- tab[, c("quantity", "prior", "likelihood", "diagnosis",
                   "moved_sd")]
  shown$prior <- round(shown$prior, 3)
  shown$likelihood <- round(shown$likelihood, 3)
  shown$moved_sd <- round(shown$moved_sd, 2)
  print(shown, row.names = FALSE)
  missed <- !flagged & tab$moved_sd > 0.5
  if (any(missed)) {
    cat("MISSED (moved > 0.5 sd, not flagged):",
        paste(tab$quantity[missed], collapse = ", "), "\n")
  }
  near <- !flagged & tab$moved_sd > 0.2 & tab$moved_sd <= 0.5
  lines[[nm]] <- data.frame(
    case = nm, subjects = fit$counts[["subjects"]],
    frailty = curesampler:::fit_has_frailty(fit),
    quantities = nrow(tab), flagged = sum(flagged),
    conflict = sum(tab$diagnosis == "prior-data conflict"),
    moved_over_0.5 = sum(tab$moved_sd > 0.5),
    missed = sum(missed), unflagged_0.2_0.5 = sum(near),
    largest_unflagged_move = round(max(c(0, tab$moved_sd[!flagged])), 2),
    max_k = round(max(k), 2), seconds = round(t2 - t1, 2))
}
cat("\n")
print(do.call(rbind, lines), row.names = FALSE)
