\name{plot.cure_mcmc}
\alias{plot.cure_mcmc}
\title{Plots of a cure model fit}
\description{
  Trace and density plots of the sampled parameters (by default the
  regression and frailty parameters), the posterior log baseline hazard
  with a credible band, the cure probability against one cure covariate,
  and population survival curves with bands, as ggplot objects: the trace
  and density pages are \pkg{bayesplot}'s
  (\code{\link[bayesplot:MCMC-traces]{mcmc_trace}},
  \code{\link[bayesplot:MCMC-distributions]{mcmc_dens_overlay}}), the
  others \pkg{ggplot2}'s.
}
\usage{
\method{plot}{cure_mcmc}(x, which = c("trace", "density", "hazard", "cure",
     "survival"), covariate = NULL, data = NULL, level = 0.95, ask = FALSE,
     newdata = NULL, pars = NULL, regex_pars = NULL, main = NULL,
     xlab = NULL, ylab = NULL, time_unit = NULL, plot = TRUE, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{which}{the plots wanted, each on a page of its own, in the order
    given (names may be shortened, as in \code{\link{match.arg}}).
    \code{"trace"} and \code{"density"} draw the parameters chosen by
    \code{pars} and \code{regex_pars} (by default the coefficients and,
    when the model has one, the two frailty parameters) on one page, a
    facet each, one colour per chain, named in a legend when there are
    several chains; the trace is drawn against the sweeps of the main run
    that the draws were kept from, and the density plot shows each chain's
    own density in its colour and that of all chains' draws together in
    black. \code{"hazard"}: the posterior mean of the log baseline hazard
    with its band, up to the cure threshold when the fit has one (beyond
    it the latent event has happened or never will), with the event times
    as a rug (each on its theta record's clock; when the fit holds its
    data). \code{"cure"}: the posterior mean of the cure probability with
    its band over the range of \code{covariate}, or with an interval at
    each level of a factor; the caption says where the other cure
    covariates are held. \code{"survival"}: see \code{newdata}; with a
    cure threshold the curves reach their plateau, the cure probability,
    at the threshold, which is marked by a dotted line (and, for the
    average over the subjects, the plateau by a dashed one, both given in
    the caption).}
  \item{covariate}{cure covariate for the cure plot (default the first);
    the others are held at their median or first level.}
  \item{data}{the data of the fit, for the cure plot's covariate range;
    by default the copy the fit holds.}
  \item{level}{probability of the credible bands.}
  \item{ask}{with several pages drawn, ask before each new page
    (\code{\link{devAskNewPage}}).}
  \item{newdata}{for the survival plot: a data frame of covariate rows (in
    counting-process form if it has the fit's start and stop times; see
    \code{\link{predict.cure_mcmc}}), each subject drawn as its posterior
    population survival with a band. Without it, a check of the model
    against the fitting data, like with like: the posterior of the average
    population survival over the subjects of each subject's first theta
    record, from that record's rows alone (averaged draw by draw:
    \code{predict(x, newdata = first, id = id, type = "survival", average =
    TRUE)} for \code{first} the rows of the first records), with the
    Kaplan-Meier curve of the same records overlaid (time to the end of the
    first record, an event if the record ends in one). The later records
    are left out of both: their subjects start them with the earlier
    records' part of the latent event behind them, so their survival is
    below 1 at their start. When some subject has several theta records
    the subtitle says so and how many records are shown.}
  \item{pars}{parameters for the trace and density plots, by their exact
    names (as in \code{colnames(as.matrix(x))}): the coefficients, the
    frailty parameters, the spline coefficients \code{"phi_bd[1]"},
    \code{"phi_bd[2]"}, \dots and the smoothing parameters
    \code{"pen_bd"} and \code{"delta_bd"}. With \code{regex_pars}, the
    two are combined: the named parameters, in their order, then those
    matching a regular expression, in the fit's order. A name that is not
    a parameter, or an expression that matches none, is an error.}
  \item{regex_pars}{regular expressions (\code{\link{grepl}}) choosing
    parameters for the trace and density plots, such as
    \code{"^phi_bd"} for all spline coefficients or \code{"_bd$"} for the
    smoothing parameters; see \code{pars}.}
  \item{main, xlab, ylab}{the title and axis labels of the pages, as in
    \code{\link{plot.lm}}, whose \code{main} serves every page: one
    string (or expression) for every page of \code{which}, or one per page,
    in the order of \code{which}, \code{NA} keeping a page's default. On
    the trace and density pages \code{main} is the page's title above the
    facets (each keeps its parameter's name) and \code{xlab} and
    \code{ylab} label their axes. They are set with
    \code{\link[ggplot2]{labs}}, as is anything added later
    (\code{plot(fit, which = "hazard") + ggplot2::labs(title = "...")}).}
  \item{time_unit}{the unit of the fit's times, such as \code{"years"}:
    the time axes of the hazard and survival plots are labelled
    \code{"time (years)"} and the cure threshold is given in it.}
  \item{plot}{with several pages, whether to draw them (each printed in
    turn on the current device) before returning them.}
  \item{...}{nothing: arguments not listed here are refused with an error
    naming them. The pages are ggplot objects, whose look is changed by
    adding to them: \code{+ ggplot2::theme()}, \code{+ ggplot2::labs()},
    ggplot2's scales, or bayesplot's
    \code{\link[bayesplot:bayesplot-colors]{color_scheme_set}} for the
    chains' colours, rather than by graphical parameters.}
}
\value{
  One page (\code{which} of length one): a ggplot object, as
  \pkg{rstanarm}'s \code{plot()} returns. It is drawn when printed, as
  at the console when the result is not assigned, and is saved with
  \code{\link[ggplot2]{ggsave}}. The cure page of a fit without cure
  covariates is \code{NULL}, invisibly, with a message.

  Several pages: as \pkg{brms}'s \code{plot()} does, each is drawn (unless
  \code{plot = FALSE}) and a list of the ggplot objects, named by page
  (\code{"trace"}, \code{"hazard"}, \dots, in the order of
  \code{which}), is returned invisibly.
}
\seealso{\code{\link{cure_mcmc}}, \code{\link{predict.cure_mcmc}}}
\examples{
# A short run (under a second here), enough to show the methods; it warns
# that its chains have not converged, as a run this short has not:
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
plot(fit, which = "trace")
# the spline coefficients and smoothing parameters, which decide whether
# the baseline hazard has converged; both pages drawn, and kept
pages <- plot(fit, which = c("trace", "density"), regex_pars = "_bd",
              main = "Baseline hazard: spline part")
names(pages)
plot(fit, which = "hazard", time_unit = "years")
plot(fit, which = "cure", covariate = "age")
# a ggplot: changed by adding to it, and saved with ggsave()
p <- plot(fit, which = "survival") +
  ggplot2::theme(legend.position = "top")
p
ggplot2::ggsave(file.path(tempdir(), "survival.png"), p, width = 8,
                height = 6)
plot(fit, which = "survival",
     newdata = data.frame(age = 0, stage = c("I", "II"), treat = 0))
}
\keyword{hplot}
