# Small data sets and a short fit shared by the front-end tests.
frontend_rows <- function() {
  # Subject 1: two theta records, the first split at t = 1; subject 2 one row.
  data.frame(id = c(1, 1, 1, 2), start = c(0, 1, 0, 0),
             stop = c(1, 2.5, 2, 4), event = c(0, 0, 1, 0),
             z = c(0, 1, 0, 1), x = c(5, 5, 7, 6))
}

frontend_sim <- local({
  cache <- list()
  function(n = 300, seed = 11) {
    key <- paste(n, seed)
    if (is.null(cache[[key]])) {
      set.seed(seed)
      cache[[key]] <<- curesampler:::sim_cure_data(n)
    }
    cache[[key]]
  }
})

# A tiny fit of frontend_rows()-like data: z latent, x cure, id the
# subject; anything in ... replaces a setting.
fit_rows <- function(d, ..., formula = survival::Surv(start, stop, event) ~ z,
                     cure = ~ x) {
  args <- list(chains = 1, iter = 10, burnin = 5, pilot = 0, nbins = 8,
               verbose = FALSE)
  extra <- list(...)
  args[names(extra)] <- extra
  do.call(cure_mcmc, c(list(formula, cure = cure, data = d, id = quote(id)),
                       args))
}

frontend_quick_fit <- function(data = frontend_sim(), ...) {
  cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
            cure = ~ age + stage, data = data, id = id, chains = 2,
            iter = 300, burnin = 100, thin = 2, nbins = 500,
            verbose = FALSE, ...)
}
