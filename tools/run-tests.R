# Runs the whole test suite against the installed package and ends with one
# plain summary line, "testthat: N passed, N failed"; exits non-zero on any
# failure or error.
suppressPackageStartupMessages(library(testthat))
res <- testthat::test_dir("tests/testthat", package = "curesampler",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = FALSE)
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped)
cat(sprintf("\ntestthat: %d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0 || nrow(df) == 0) 1 else 0)
