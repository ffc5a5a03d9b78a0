\name{update.cure_mcmc}
\alias{update.cure_mcmc}
\alias{formula.cure_mcmc}
\title{The formulas of a fit, and refitting with changed ones}
\description{
  \code{formula} gives the formula of the latent time, with its response,
  or the cure formula; \code{update} fits the model again with either
  formula changed, or other arguments of \code{\link{cure_mcmc}} replaced.
}
\usage{
\method{formula}{cure_mcmc}(x, part = c("latent", "cure"), ...)
\method{update}{cure_mcmc}(object, formula., cure, ..., evaluate = TRUE)
}
\arguments{
  \item{x, object}{a fit from \code{\link{cure_mcmc}}.}
  \item{part}{\code{"latent"}: the formula \code{Surv(...) ~ terms} as
    given (with \code{.} expanded); \code{"cure"}: the one-sided cure
    formula.}
  \item{formula.}{changes to the latent-time formula, as
    \code{\link[stats]{update.formula}} reads them (\code{. ~ . - x}
    removes \code{x}, \code{. ~ . + x} adds it).}
  \item{cure}{changes to the cure formula, likewise (\code{~ . - x}).}
  \item{...}{for \code{update}: other arguments of \code{cure_mcmc},
    named, which replace those of the fit's call (\code{iter = 4000},
    \code{data = other}); a name that \code{cure_mcmc} does not have is
    refused. For \code{formula}: none, and any given is refused.}
  \item{evaluate}{\code{FALSE} returns the changed call instead of
    fitting.}
}
\details{
  The fit keeps its call (\code{fit$call}) and its two formulas as given.
  \code{update} changes the formulas with \code{update.formula} and
  evaluates the changed call in the environment \code{update} is called
  from, so the data and the other objects the call names must be found
  there, as for \code{update} of other models. Where the call's data are
  not a data frame there (a fit made inside a function, whose data were
  local to it), \code{update} refits on the data the fit holds, as
  \code{\link[=loo.cure_mcmc]{kfold}} does: the rows it was fitted to, with their ids
  and the columns its formulas use; a changed formula that names another
  variable is then refused, and \code{data} given to \code{update}
  supplies it. The values the call names that were defined in such a
  function are kept with the fit and found too. The chains start from new
  seeds drawn from the current random number stream: call
  \code{set.seed()} first for draws that can be repeated.
}
\value{
  \code{formula}: a formula. \code{update}: a new fit, or its call when
  \code{evaluate = FALSE}.
}
\seealso{\code{\link{cure_mcmc}}, \code{\link{loo.cure_mcmc}} to compare
  the fits.}
\examples{
# Short runs (under a second each here); they warn that their chains have
# not converged, as runs this short have not.
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
formula(fit)
formula(fit, part = "cure")
no_treat <- update(fit, . ~ . - treat)
formula(no_treat)
no_age <- update(fit, cure = ~ . - age)
names(coef(no_age))
}
\keyword{models}
