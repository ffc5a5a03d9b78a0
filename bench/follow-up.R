# The follow-up diagnostic on the survival package's data sets, one subject
# a row: the last event, the end of follow-up, the subjects beyond the last
# event, Maller and Zhou's N and alpha, Kaplan-Meier at the last event (the
# default cure threshold), and whether a default fit would warn (fewer than
# 10 subjects beyond the last event); then the lines summary() prints and
# the warning for a few of them.
#   R_LIBS=<library> Rscript bench/follow-up.R      (from the package root)
suppressPackageStartupMessages(library(survival))
sets <- list(
  colon_death = with(subset(colon, etype == 2), list(time, status)),
  colon_rec = with(subset(colon, etype == 1), list(time, status)),
  veteran = with(veteran, list(time, status)),
  lung = with(lung, list(time, status - 1)),
  pbc = with(pbc, list(time, as.numeric(status == 2))),
  ovarian = with(ovarian, list(futime, fustat)),
  gbsg = with(gbsg, list(rfstime, status)),
  rotterdam = with(rotterdam, list(rtime, recur)),
  mgus2 = with(mgus2, list(futime, death)),
  flchain = with(flchain, list(futime, death)),
  aml = with(aml, list(time, status)),
  nwtco = with(nwtco, list(edrel, rel)),
  kidney = with(kidney, list(time, status)),
  retinopathy = with(retinopathy, list(futime, status)),
  cgd0 = with(cgd0, list(futime, as.numeric(!is.na(etime1)))),
  jasa = with(jasa, list(futime, fustat)))
stats <- lapply(sets, function(s) curesampler:::follow_up_stats(s[[1]], s[[2]]))
cat(sprintf("%-12s %5s %8s %8s %6s %4s %9s %6s %5s\n", "data", "n", "t_star",
            "tau", "beyond", "N", "alpha", "KM(T)", "warns"))
for (nm in names(sets)) {
  f <- stats[[nm]]
  km <- curesampler:::km_at(sets[[nm]][[1]], sets[[nm]][[2]], f$t_star)
  cat(sprintf("%-12s %5d %8.6g %8.6g %6d %4d %9s %6.3f %5s\n", nm, f$n,
              f$t_star, f$tau, f$n_beyond, f$n_window,
              curesampler:::format_against(f$alpha, 0.05), km[["estimate"]],
              !is.null(curesampler:::follow_up_advice(f))))
}
for (nm in c("lung", "nwtco", "veteran")) {
  cat("\n", nm, ":\n", sep = "")
  writeLines(strwrap(curesampler:::follow_up_lines(stats[[nm]]), 78,
                     exdent = 2))
  a <- curesampler:::follow_up_advice(stats[[nm]])
  if (!is.null(a)) writeLines(strwrap(paste("Warning:", a), 78, exdent = 2))
}
