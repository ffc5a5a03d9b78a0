# Runs the whole test suite against the installed package and ends with
# plain summary lines: the warnings the tests raised, each with the test it
# came from, "testthat: N warnings", and last "testthat: N passed, N
# failed"; exits non-zero on any failure or error (a warning is told, and
# counted neither as passed nor as failed).
suppressPackageStartupMessages(library(testthat))
res <- testthat::test_dir("tests/testthat", package = "curesampler",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = FALSE)
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
warned <- sum(df$warning)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped) - warned
# each expectation of a test in order; a warning is one that is neither a
# success, a failure nor a skip
for (t in res) {
  for (r in t$results) {
    if (inherits(r, "expectation_warning")) {
      cat(sprintf("warning: %s: %s: %s\n", t$file, t$test,
                  conditionMessage(r)))
    }
  }
}
cat(sprintf("\ntestthat: %d warnings\n", warned))
cat(sprintf("testthat: %d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0 || nrow(df) == 0) 1 else 0)
