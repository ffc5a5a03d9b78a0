# One side of tools/blas-check.sh (the build as shipped, a -march=native
# build, OpenBLAS): writes the draws of a short adaptive fit and of a
# promtimectd_ chain to the file given. With "openblas" as second
# argument it first makes sure that another LAPACK is in use: its Cholesky
# factor must differ, in some bit, from reference LAPACK's, which the
# adaptive driver's own factor reproduces.
suppressPackageStartupMessages(library(curesampler))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) > 1L && args[2L] == "openblas") {
  set.seed(1)
  a <- crossprod(matrix(rnorm(400), 20)) + diag(20)
  lapack <- .Fortran(curesampler:::C_cholesky, res = matrix(0, 20, 20),
                     n = 20L, a = a)$res
  own <- .Call(curesampler:::C_proposal_cholesky_call, a)
  if (identical(lapack, own)) {
    stop("the preloaded OpenBLAS is not in use: LAPACK's factor is ",
         "reference LAPACK's", call. = FALSE)
  }
}
# Short chains, deliberately: their convergence warning is muffled alone.
f <- function(...) {
  set.seed(1)
  withCallingHandlers(
    cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
              data = curesim, id = id, chains = 2, verbose = FALSE, ...)$draws,
    curesampler_convergence_warning = function(w) {
      invokeRestart("muffleWarning")
    })
}
saveRDS(list(adaptive = f(iter = 3000, burnin = 1000),
             blockwise = f(sampler = "blockwise", iter = 2000, burnin = 500,
                           pilot = 0)),
        args[1L])
