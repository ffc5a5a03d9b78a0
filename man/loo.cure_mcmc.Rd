\name{loo.cure_mcmc}
\alias{loo.cure_mcmc}
\alias{waic.cure_mcmc}
\alias{kfold.cure_mcmc}
\alias{loo_compare.cure_mcmc}
\title{Leave-one-subject-out and K-fold cross-validation, WAIC and model
  comparison}
\description{
  Cross-validation of a fit by subject through the \pkg{loo} package:
  Pareto-smoothed importance sampling (PSIS) leave-one-out, with exact
  refits for the subjects whose Pareto \eqn{k} is high; WAIC; K-fold
  cross-validation, the model refitted without each fold of subjects; and
  \code{loo_compare()} on fits as on \pkg{loo}'s objects.
}
\usage{
\method{loo}{cure_mcmc}(x, ..., r_eff = NULL, cores = 1L, save_psis = FALSE,
    k_threshold = NULL, moment_match = FALSE)
\method{waic}{cure_mcmc}(x, ...)
\method{kfold}{cure_mcmc}(x, K = 10, ..., folds = NULL)
\method{loo_compare}{cure_mcmc}(x, ..., k_threshold = NULL)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{...}{for \code{loo_compare}, more fits or \pkg{loo} objects (such
    as \code{loo()} or \code{kfold()} of other fits) to compare; named
    ones are reported by their names, the others by the expressions given.
    \code{loo}, \code{waic} and \code{kfold} take nothing here: an
    argument they do not have is an error, not passed on to \pkg{loo}
    (where it would be ignored).}
  \item{r_eff}{relative efficiencies of the subjects' likelihoods; by
    default from the chains (\code{loo::relative_eff}).}
  \item{cores}{cores for \pkg{loo}'s computations.}
  \item{save_psis}{keep the PSIS object in the result
    (\code{loo::loo}'s argument).}
  \item{k_threshold}{\code{NULL} (the default) or a number, such as 0.7:
    each subject whose Pareto \eqn{k} is above it is left out in a refit
    of the model, and its PSIS estimate replaced by the exact
    leave-one-out value.}
  \item{moment_match}{only \code{FALSE}: moment matching is not supported
    (it needs the model's log-density on an unconstrained scale at
    transformed draws); \code{TRUE} is an error that points to
    \code{k_threshold} and \code{kfold()}.}
  \item{K}{the number of folds, from 2 to the number of subjects; taken
    from \code{folds} when those are given.}
  \item{folds}{\code{NULL}, or a fold number from 1 to \code{K} for each
    subject, in the order of the columns of \code{log_lik(x)} (the
    subjects in order of id), every fold used: as from
    \code{loo::kfold_split_stratified(K, x$subject_events)} to balance
    the events. By default \code{loo::kfold_split_random(K, nobs(x))},
    drawn from R's generator, so that \code{set.seed()} makes them
    reproducible.}
}
\details{
  The likelihood factorises over subjects, not rows (a subject's theta
  records share its frailty), so every method here leaves out whole
  subjects and reports one pointwise value per subject, computed from
  \code{\link{log_lik.cure_mcmc}}.

  \strong{Refits.} \code{loo(k_threshold =)} and \code{kfold()} refit the
  model by the fit's own call on the data the fit holds (its rows after
  \code{subset} and \code{na.action}) less the subjects left out. The
  call's other arguments are evaluated again where the fit was made (the
  environment of its formula), or else where the method is called. Each
  refit runs as the fit ran: the same number of chains and the same
  \code{burnin}; for a fit of fixed length the same \code{iter} and
  \code{thin}, and for a fit run until converged the same rule and budget
  (\code{max_time}, \code{max_sweeps}), so that each refit converges as
  the fit did; and the same cure threshold and spline boundary as the fit,
  whatever the subjects left out, so that it is the same model fitted
  without them. Its chains are seeded from a fixed function of the fit's
  seeds and the refit (the subject's number, or the fold's), so that the
  refits give the same draws every time and R's generator is left as it
  was. The subjects left out are scored by the compiled per-subject terms
  of the log-likelihood at the refit's draws, in the fit's layout (its
  bins and spline basis), their covariates coded by the refit's terms; a
  subject left out with a factor level that no other subject has cannot
  be scored, and is an error. Warnings of a refit are passed on with what
  it left out; its messages are not.

  With the default sequential \code{future::plan()}, the refits run one
  after the other, each running its chains as the fit did (\code{cores},
  \code{cluster}, \code{threads}); under any other plan
  (\code{plan(multisession)}, a cluster, a scheduler backend) the refits
  are futures on the plan's workers, each running its chains in sequence.
  The results are the same either way.

  \strong{loo.} Without \code{k_threshold}, PSIS-LOO of
  \code{log_lik(x)}, as \code{loo::loo} computes it. With it, each subject
  \eqn{i} whose Pareto \eqn{k} is above the threshold is refitted out, as
  rstanarm's \code{reloo} does: its \code{elpd_loo} becomes
  \eqn{\log \frac{1}{S}\sum_s p(y_i \mid \theta_s^{(-i)})}{log mean_s
  p(y_i | theta_s^(-i))} over the refit's draws, its \code{p_loo} the
  full posterior's \eqn{\widehat{lpd}_i} less it, \code{looic}
  \eqn{-2} times it, and \code{mcse_elpd_loo} the Monte Carlo error of
  that mean (by the delta method, with the refit's relative efficiency);
  the estimates are recomputed from the pointwise values. Its Pareto
  \eqn{k} (and PSIS \eqn{n_{eff}}) in \code{diagnostics} is set to
  \code{NA}, while the \code{influence_pareto_k} column of
  \code{pointwise} keeps the value it had. A message says how many
  subjects are refitted; the element \code{refits} of the result lists
  them (\code{id}, \code{subject}: the column of \code{log_lik}, the
  original \code{pareto_k}, the PSIS \code{elpd_psis}, the exact
  \code{elpd_loo} and the refit's \code{seed}). \pkg{loo}'s warning about
  high Pareto \eqn{k} is given only when some subject that was not
  refitted still calls for it.

  \strong{kfold.} The subjects are split into \code{K} folds, the model
  refitted without each fold, and each subject scored by the refit without
  its fold: \code{elpd_kfold} is \eqn{\log \frac{1}{S}\sum_s p(y_i \mid
  \theta_s^{(-k(i))})}{log mean_s p(y_i | theta_s^(-k(i)))},
  \code{p_kfold} the full posterior's \eqn{\widehat{lpd}_i} less it, and
  \code{kfoldic} \eqn{-2} times it. With \code{K} equal to the number of
  subjects this is exact leave-one-out for every subject.

  \strong{loo_compare.} \code{loo_compare(fit1, fit2, ...)} computes
  \code{loo()} of each fit (with \code{k_threshold} when given) and
  compares them by \code{loo::loo_compare}, which also compares \pkg{loo}
  objects directly (\code{loo_compare(loo(fit1), kfold(fit2))}, or a fit
  followed by such objects). Fits to different responses are refused:
  the subjects, in order of id (the columns of \code{log_lik}), must have
  the same theta records, ending at the same times with the same events,
  so that the pointwise differences compare like with like; the error
  names the first subject that differs and its value in each fit (times
  in days in one fit and years in the other, say). Ids may differ, as
  long as they put the subjects in the same order. With every fit named,
  as in \code{loo_compare(a = fit1, b = fit2)}, the rows are labelled by
  the names.
  The first argument must be a fit for this method to be used; with a
  \pkg{loo} object first, \pkg{loo}'s own method takes only \pkg{loo}
  objects.
}
\value{
  \code{loo}: a \code{"psis_loo"} object of \pkg{loo} (with
  \code{refits} when some were made). \code{waic}: a \code{"waic"} object.
  \code{kfold}: an object of class \code{c("kfold", "loo")} with
  \code{estimates} and \code{pointwise} (\code{elpd_kfold},
  \code{p_kfold}, \code{kfoldic}), the \code{folds} (named by subject),
  and \code{refits} (each fold's number of subjects and seed), with
  attributes \code{K} and \code{dims}. \code{loo_compare}: \pkg{loo}'s
  \code{"compare.loo"} matrix. Each object is named by the fit it came
  from (attribute \code{model_name}).
}
\seealso{\code{\link{log_lik.cure_mcmc}}, \code{\link[loo]{loo}},
  \code{\link[loo]{kfold}}, \code{\link[loo]{loo_compare}}}
\examples{
set.seed(1)
d <- curesim[curesim$id <= 60, ]
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = d, id = id,
                 chains = 2, iter = 400, burnin = 200, nbins = 200,
                 verbose = FALSE)
without <- cure_mcmc(Surv(start, stop, event) ~ age,
                     cure = ~ age + stage, data = d, id = id,
                     chains = 2, iter = 400, burnin = 200, nbins = 200,
                     verbose = FALSE)
loo_compare(fit, without)
\donttest{
loo(fit, k_threshold = 0.7)
kf <- kfold(fit, K = 5)
loo_compare(kf, kfold(without, folds = kf$folds))
}
}
\keyword{models}
