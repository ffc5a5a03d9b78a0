\name{pp_check.cure_mcmc}
\alias{pp_check.cure_mcmc}
\title{Posterior predictive checks of a cure model fit}
\description{
  Compares the fitting data's subjects with outcomes simulated from the
  fit by \code{\link{posterior_predict.cure_mcmc}}, through a \code{ppc_}
  plot of \pkg{bayesplot}: by default the Kaplan-Meier curve of the
  observed times over the survival curves of replicated data sets; or the
  check of the plateau at the cure threshold that \code{summary()}
  reports.
}
\usage{
\method{pp_check}{cure_mcmc}(object, type = "km_overlay", ndraws = NULL,
         fun = NULL, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}} that holds its data.}
  \item{type}{the name of a \code{ppc_} function of \pkg{bayesplot} that
    takes \code{(y, yrep)}, with or without its \code{ppc_} prefix:
    \code{"km_overlay"} (the default), \code{"ecdf_overlay"},
    \code{"dens_overlay"}, \code{"stat"}, ..., the \code{_grouped} ones
    with \code{group} and \code{"error_scatter_avg_vs_x"} with \code{x}
    (see Details); or \code{"stat_km_threshold"}: the Kaplan-Meier
    estimate at the cure threshold of the replicated data sets against the
    data's (see Details).}
  \item{ndraws}{the number of replicated data sets, from draws spread
    evenly over the chains: by default 50, and for
    \code{"stat_km_threshold"} the number \code{summary()} takes.}
  \item{fun}{instead of \code{type}, a function called as \code{fun(y,
    yrep, ...)}.}
  \item{...}{passed to the plotting function (such as \code{stat} for
    \code{type = "stat"}); \code{group} and \code{x}, for the functions
    that take them, may name a column of the fit's data (its value on each
    subject's last row) or give a value per subject.}
}
\details{
  \code{y} is each subject's time on its last theta record's clock, the end
  of its follow-up, in the order of the subjects' first rows.
  \code{\link[bayesplot]{ppc_km_overlay}} (and its grouped form) takes its
  replicated data as uncensored: it gets the simulated event times
  (\code{posterior_predict(censor = FALSE)}), those with no event within
  the fit's follow-up placed past the plotted range, so that each
  replicate's curve is the share of subjects still event-free, what the
  Kaplan-Meier curve of the data (with \code{status_y} the subjects'
  observed status) estimates; the plot is cut at the end of follow-up.
  Every other function gets replicated times censored as the data are
  (\code{censor = TRUE}). The Kaplan-Meier overlay needs the
  \pkg{ggfortify} package.

  The types that need what a fit of censored times cannot give are
  refused before anything is simulated, with the list of those that
  work: \code{"bars"}, \code{"bars_grouped"} and \code{"rootogram"} (for
  discrete outcomes), the \code{loo_} ones (leave-one-out weights), and
  the \code{_data} ones, which give the data of a plot rather than a
  plot. A \code{_grouped} type without \code{group}, or one that needs
  \code{x} without it, is refused too, rather than failing inside
  \pkg{bayesplot} or when the plot is printed.

  \code{type = "stat_km_threshold"} (a statistic drawn as
  \code{\link[bayesplot]{ppc_stat}} draws one, hence the name) needs a
  fit with a cure threshold \eqn{T}: it draws the histogram of the
  Kaplan-Meier estimates at \eqn{T} of replicated data sets, censored as
  the data are, with the data's estimate as a line, and gives the share of
  replicates at or below it as the subtitle. These are the replicates of
  the check that \code{\link{summary.cure_mcmc}} reports, from the same
  seed (derived from the fit's; R's generator is left as it was), so the
  figure and the summary agree; a share below 0.025 or above 0.975 means
  that the model or its threshold does not describe the plateau.
  \code{...} goes to \code{ppc_stat} (\code{binwidth}, \code{breaks}).
}
\value{A ggplot object.}
\seealso{\code{\link{posterior_predict.cure_mcmc}},
  \code{\link[bayesplot]{ppc_km_overlay}}}
\examples{
set.seed(1)
few <- subset(curesim, id <= 200)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = few, id = id,
                 chains = 1, iter = 200, burnin = 100, pilot = 0,
                 nbins = 8, cure_threshold = Inf, verbose = FALSE)
if (requireNamespace("ggfortify", quietly = TRUE)) pp_check(fit)
pp_check(fit, type = "ecdf_overlay", ndraws = 10)
pp_check(fit, type = "stat_grouped", group = "stage", ndraws = 10)
}
\keyword{hplot}
