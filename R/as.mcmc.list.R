# The kept draws as a coda mcmc.list, one mcmc per chain, with the sweep
# numbers of the main run.
as.mcmc.list.cure_mcmc <- function(x, ...) {
  s <- x$settings
  coda::mcmc.list(lapply(x$draws, coda::mcmc, start = s$burnin + 1L,
                         thin = s$thin))
}
