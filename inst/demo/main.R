# Fits the bundled simulated data set with the default settings, prints the
# posterior summary and writes the plots as PNG files, by default into
# curesampler-plots in the working directory.
#   Rscript inst/demo/main.R [output directory]
suppressPackageStartupMessages(library(curesampler))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1L) args[1L] else "curesampler-plots"
dir.create(out, showWarnings = FALSE, recursive = TRUE)
cores <- min(2L, parallel::detectCores())

set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 cores = cores)
print(fit)
cat("\n")
print(summary(fit))

cat("\nTrue values: cure:(Intercept) 0.3, cure:age 0.5, cure:stageII 0.6,",
    "latent:age 0.4, latent:treat -0.7, frailty1", round(log(0.5), 3),
    ", frailty2 0\n")

cat("\nCure probability by stage at age 0:\n")
print(predict(fit, data.frame(age = 0, stage = c("I", "II"), treat = 0),
              type = "cure"))

# Trace and density plots put all the parameters on one page; the survival
# plot shows the average over the subjects with the Kaplan-Meier curve. The
# pages are ggplot objects.
files <- c(trace = "trace.png", density = "density.png",
           hazard = "hazard.png", cure = "cure.png",
           survival = "survival.png")
paths <- file.path(normalizePath(out), files)
for (k in seq_along(files)) {
  ggplot2::ggsave(paths[k], plot(fit, which = names(files)[k]), width = 9,
                  height = 7, dpi = 100)
}
cat("\nPlots written to ", normalizePath(out), ":\n",
    paste0("  ", paths, "\n"), sep = "")
