\name{cure_mcmc}
\alias{cure_mcmc}
\title{Fit the promotion-time cure model with time-dependent covariates}
\description{
  Fits a Bayesian promotion-time cure model with a power-variance frailty to
  right-censored data in counting-process form, by adaptive Metropolis
  chains run in compiled code (Langevin moves on the exact gradient without
  a frailty, random-walk blocks with one). By default the chains run until
  every sampled parameter has converged.
}
\usage{
cure_mcmc(formula, cure = ~ 1, data, id = NULL,
          chains = 4, iter = NULL, burnin = NULL, thin = NULL,
          ndx = 10, order = 2, nbins = 5000, boundary = NULL,
          n_splines_estimate = NULL, sd_cov = 10,
          sd_frailty = 3, nu_bd = 1, adelta_bd = 1,
          bdelta_bd = 1, init = NULL, proposal = NULL,
          pilot = NULL, updatesd = NULL, cores = NULL,
          cluster = NULL, verbose = TRUE,
          sampler = c("adaptive", "blockwise"), max_time = Inf,
          max_sweeps = 1e6, subset = NULL, na.action = na.omit,
          weights = NULL, threads = NULL, cure_threshold = NULL,
          frailty = NULL)
}
\arguments{
  \item{formula}{\code{Surv(start, stop, event) ~ terms}: the covariates
    of the latent-time hazard, which may change from row to row. No
    intercept (the baseline hazard takes its place); factors get treatment
    contrasts. \code{Surv(time, event)} is accepted for data with one row
    per subject (and refused when a subject has several rows). The status
    may be 0/1, 1/2 (censored/event) or logical, as \code{Surv()} reads
    it. The times may be expressions (\code{Surv(start / 365, stop / 365,
    event)}). survival's specials (\code{strata()}, \code{cluster()},
    \code{tt()}, \code{frailty()}, \code{pspline()}, \code{ridge()}) and
    \code{offset()} terms are refused, in \code{formula} and \code{cure}
    alike. A \code{.} stands for the columns of \code{data} other than
    the response's and the \code{id} column, and is expanded when the
    fit is made. A variable that is not a column of \code{data} is taken
    from the formula's environment (it must have one value per row of
    \code{data}) and kept with the fit's data, as the columns are.}
  \item{cure}{one-sided formula of the cure covariates, with an intercept
    unless removed with \code{- 1}. They must be constant within a theta
    record. \code{.} and variables outside \code{data} as in
    \code{formula}.}
  \item{data}{a data frame in counting-process form (a matrix is refused:
    convert it with \code{as.data.frame()}).}
  \item{id}{subject identifier, a column of \code{data} (unquoted or as a
    string) or a vector; \code{NULL} makes every row its own subject. Ids
    are compared by value: 0.3 and \code{0.1 + 0.2} are two subjects,
    however alike they print.}
  \item{chains}{number of chains.}
  \item{iter}{sweeps per chain, burn-in included. By default the adaptive
    sampler runs until converged (see Details) and the block-wise sampler
    runs 20000 sweeps; a given \code{iter} fixes the length of either.}
  \item{burnin}{sweeps discarded at the start of each chain. For the
    adaptive sampler they are its adaptation window: by default, run until
    converged, 1250 sweeps, doubled up to 10000 until the chains'
    covariance estimate has settled (see Details); with a given
    \code{iter}, 10000 (at most half of it). A given \code{burnin} is
    used as it is. For the block-wise sampler 5000.}
  \item{thin}{keep every \code{thin}-th sweep after the burn-in. Default:
    5 for the block-wise sampler; for the adaptive one 1, doubled whenever a
    chain would keep more than 1000 draws while it runs until converged, or
    the value that keeps about 1000 draws of a given \code{iter}.}
  \item{ndx}{number of intervals of the cubic B-spline of the log baseline
    hazard (\code{ndx + 3} coefficients), at most 200.}
  \item{order}{order of the difference penalty on the spline coefficients.}
  \item{nbins}{number of bins of equal width from 0 to the cure threshold
    (without one, to the end of follow-up) over which the cumulative hazard
    is integrated (see Details).}
  \item{boundary}{right end of the spline's interval; defaults to the cure
    threshold (without one, to the end of follow-up). A larger value leaves
    splines beyond the data, which \code{n_splines_estimate} may then
    fix.}
  \item{n_splines_estimate}{number of leading spline coefficients sampled;
    default all. See Details.}
  \item{sd_cov}{prior standard deviation of every cure and latent-time
    coefficient.}
  \item{sd_frailty}{prior standard deviation of \code{frailty1} and
    \code{frailty2}.}
  \item{nu_bd, adelta_bd, bdelta_bd}{hyperparameters of the smoothing prior
    (see Details).}
  \item{init}{optional named list of starting values among \code{phi_bd},
    \code{pen_bd}, \code{delta_bd}, \code{frailty1}, \code{frailty2},
    \code{beta} (cure coefficients, in the order of the columns of the cure
    model matrix) and \code{lambda} (latent-time coefficients). The
    log-posterior must be finite there (as it is at the default start, a
    flat log baseline hazard at the crude event rate), or the fit is
    refused. \code{init = "mode"} starts from a mode of the log-posterior
    instead (see Details, \strong{Starting at the mode}); by default
    (\code{NULL}) the adaptive sampler does so on data with at least 20000
    events, and otherwise starts at the default start.}
  \item{proposal}{optional list of proposal covariance matrices
    \code{sigma_phi_bd} (\code{n_splines_estimate} square),
    \code{sigma_beta}, \code{sigma_lambda}, and optionally the starting
    scales \code{sd_phi_bd}, \code{sd_beta}, \code{sd_lambda},
    \code{sd_frailty1}, \code{sd_frailty2}. When given, no pilot run is
    made. Each matrix must be symmetric positive definite, judged on its
    own scale (a covariate in large units may have a tiny variance).}
  \item{pilot}{block-wise sampler only: sweeps of the pilot run of each
    chain (default 2000; 0 for none, else at least 20).}
  \item{updatesd}{block-wise sampler only: sweep up to which the proposal
    scales adapt in the main run (default \code{burnin}); the pilot adapts
    throughout. At or beyond \code{iter} the scales adapt over the whole
    run: the fit warns, and its acceptance rates are over all sweeps.}
  \item{cores}{number of chains run at once by forking (Unix). The
    default, \code{NULL}, is \code{min(chains,
    parallelly::availableCores())}: the CPUs this R process may use, as
    limited by \code{mc.cores}, R CMD check or a scheduler (see Details); in
    sequence on Windows, with a \code{cluster} or under a plan set with
    \code{future::plan()}.}
  \item{cluster}{optional cluster from \code{parallel::makeCluster} (for
    example \code{makePSOCKcluster}) whose nodes have the package
    installed; the chains are spread over it. Or \code{"future"}: the
    chains run as futures under the plan set with \code{future::plan()}
    (see Details). With \code{cluster = NULL} and \code{cores} unset or 1,
    a plan other than \code{sequential} is used too.}
  \item{verbose}{print how the chains run (cores, threads) and a message
    per chain with its elapsed time, or for the adaptive sampler the time
    a sweep takes, once the first slices have measured it, with the time
    the adaptation window and the first round should take, and a line per
    round.}
  \item{sampler}{\code{"adaptive"} (the default): the adaptive driver of
    the package (see Details); \code{"blockwise"}: the chain driver
    \code{promtimectd_}, as hosts call it.}
  \item{max_time, max_sweeps}{the limits of an adaptive fit that runs until
    converged: wall seconds for all chains (default \code{Inf}, or
    \code{NULL}: no limit), and sweeps a chain (default \eqn{10^6}).
    \code{max_sweeps} is reached or not by the draws alone, so that
    \code{set.seed()} fixes the fit on any machine; a time limit stops the
    chains wherever the clock finds them, which depends on the machine's
    speed and load, so it is off by default. When a run stops at
    \code{max_sweeps} before it has converged, the fit is returned with a
    warning naming the parameters that have not converged. When a time
    limit stops it, the fit says so in its \code{convergence} record
    (\code{machine_dependent = TRUE}), \code{print()}, \code{summary()} and
    a warning, converged or not. A limit that the first slices of sweeps
    show would end the run inside the adaptation window, before any draw is
    kept, stops the fit at once with the time the window and the first
    round should take.}
  \item{subset}{optional rows of \code{data} to fit: a logical vector with
    one value per row (evaluated in \code{data}; \code{NA} counts as
    \code{FALSE}) or row numbers.}
  \item{na.action}{what to do with rows holding a missing value (in the
    response, the covariates of either formula or the id): a function such
    as \code{na.omit} (the default, as in \code{coxph}), \code{na.exclude}
    or \code{na.fail}, or its name. Since a subject with a gap in its rows
    cannot be fitted, a missing value drops the whole subject (a row
    without an id goes alone), and a message says how many subjects and
    rows were dropped; \code{na.fail} (and \code{na.pass}) stop with an
    error naming the first missing value.}
  \item{weights}{not supported: the likelihood has no case weights, and a
    fit given weights is refused.}
  \item{threads}{adaptive sampler only: threads each chain scores its
    subjects with. The default, \code{NULL}, gives each chain the CPUs that
    the chains running at once leave over, but no more than one thread per
    3000 rows of data, below which a thread costs more than it gains (so 1
    for small data, and on a cluster or under a future plan, whose nodes'
    CPUs are not known here). The draws are the same for any number of
    threads.}
  \item{cure_threshold}{a time \eqn{T} on the scale of the response (each
    theta record's time since its start): the latent event, if it happens,
    happens by \eqn{T}, so anyone event-free at \eqn{T} is cured. The
    default, \code{NULL}, is the largest event time (the zero-tail
    convention); \code{Inf} sets no threshold, the model as
    \code{promtimectd_} has it, which is also what the block-wise sampler
    fits (it refuses a finite threshold). A number below the largest event
    time is refused; one beyond the end of follow-up is accepted with a
    message, as it then constrains nothing in the data. See
    Identification.}
  \item{frailty}{whether the model has the power-variance frailty. The
    default, \code{NULL}, fits it only where the data can identify it:
    when some subject has two or more theta records, whose episodes then
    share it. With one theta record a subject it is left out, since only the
    shape of the hazard would speak for it and the spline sets that shape
    too: its two parameters would return their prior, and the cure
    coefficients, conditional on them, would move with them. \code{TRUE}
    and \code{FALSE} force the choice; \code{print()} and
    \code{summary()} say which model was fitted and why.
    \code{loo_compare(fit, update(fit, frailty = TRUE))} lets the data
    choose between the two. Without the frailty its variance is held at 0,
    so that the cure probability is \eqn{\exp(-\theta)} and a model with
    cure covariates alone is a proportional-hazards model whose
    coefficients mean what \code{coxph}'s do; neither frailty parameter is
    then sampled or reported. The block-wise sampler's model always has the
    frailty: there \code{NULL} means \code{TRUE}, and \code{FALSE} is
    refused.}
}
\details{
  \strong{Model.} A theta record \eqn{t} has \eqn{\theta_t =
  \exp(x_t\beta)}; the latent time has hazard \eqn{h_0(u)\exp(w(u)\lambda)}
  with \eqn{\log h_0} a cubic spline, and \eqn{F_t} is its distribution
  function. A subject's survival is \eqn{L(\sum_t \theta_t F_t)} where
  \eqn{L(s) = \exp\{r_2/(r_1(1-r_2))(1 - (1 + r_1 s / r_2)^{1-r_2})\}} is the
  Laplace transform of a frailty with mean 1 and variance \eqn{r_1 =
  \exp(}\code{frailty1}\eqn{)}, and \eqn{r_2 =} \code{plogis(frailty2)},
  clamped to [0.001, 0.999].

  \strong{Identification.} The population survival is \eqn{L(\theta
  F(t))}, and with a flexible baseline hazard the likelihood sees only
  their product over the follow-up: a larger \eqn{\theta} with an
  \eqn{F} that stays further below 1 fits as well, so without a threshold
  the cure fraction is set by the prior on the cure intercept (it moves
  with \code{sd_cov}) unless the latent distribution reaches 1 by itself
  within follow-up. A cure threshold \eqn{T} makes \eqn{F(T) = 1} exactly
  (the cumulative hazard beyond \eqn{T} is infinite), so that the plateau
  of the survival curve after \eqn{T} is the cure probability, as
  semiparametric mixture-cure estimators take it. The baseline hazard is
  then a P-spline on \eqn{[0, T]} with the same \code{ndx}. The
  summary states the threshold and its assumption in words, the sample's
  cure fraction beside the Kaplan-Meier estimate at \eqn{T}, and a
  diagnostic of follow-up from the data alone: the plateau after the last
  event, the number of subjects followed into it, and Maller and Zhou's
  \eqn{\alpha = (1 - N/n)^n}, \eqn{N} the events in \eqn{(2T^* -
  \tau, T^*]}, the stretch before the last event \eqn{T^*} as long as the
  plateau after it (below 0.05: at that rate of events so long an
  event-free plateau would be unlikely unless the curve had levelled off,
  evidence that follow-up is sufficient; the test is rough). The test
  speaks about the shape of the curve, not about how many subjects carry
  the plateau's height, and the summary says both. With the default
  threshold the fit warns when fewer than 10 subjects are followed beyond
  the last event, and says what can be done: compare the cure fraction
  with the Kaplan-Meier estimate at \eqn{T}, refit with a later threshold
  (up to the end of follow-up; one below the largest event time is
  refused), or with \code{cure_threshold = Inf} and read the population
  survival at the end of follow-up (\code{predict(type = "cure")}, column
  \code{surv_tau}). The quantities that the prior moves, by the
  power-scaling diagnostic of \code{\link{prior_sensitivity}}, are
  flagged.

  \strong{Data.} Rows of a subject must be contiguous and in time order.
  Each subject's first row starts at 0; each later row starts where the
  previous one stopped (equality within a few units in the last place, as
  of times computed in different ways, counts), except that a row starting
  at 0 opens a new theta record: a new follow-up episode with its clock
  restarted and its own cure covariates, whose contribution \eqn{\theta_t
  F_t} adds to the subject's earlier episodes. Only a subject's last row
  may carry the event. Delayed entry (a first start above 0) is not part
  of the model and is refused. Subjects are laid out in order of
  \code{id}.

  \strong{Covariates.} Unused factor levels are dropped, as \code{lm} and
  \code{coxph} drop them, and a factor with a single level in the data is
  refused. Terms whose basis depends on the data (\code{scale()},
  \code{poly()}, \code{splines::ns()}) keep the fitting data's centres,
  scales and knots (the model frame's \code{predvars}), so that
  \code{\link{predict.cure_mcmc}} transforms new data as the fitting data
  were.

  \strong{Bins.} The cumulative hazard is a sum of one rectangle per bin,
  and the last bin of every row is counted in full, so coarse bins bias the
  fit (100 bins over the follow-up can move estimates by several posterior
  standard deviations). The default of 5000 keeps the shift of the
  posterior mode well below a fifth of a posterior standard deviation on
  the package's simulated data. Bins are closed on the right: a row ending
  exactly on the edge between bins \eqn{b} and \eqn{b + 1} ends in bin
  \eqn{b}.

  \strong{Fixed splines.} A coefficient that is not sampled is set to 10 by
  every proposal, which adds 10 to the log baseline hazard wherever its
  spline is non-zero. Fixing is therefore allowed only for splines whose
  support lies beyond the data (set \code{boundary} beyond the end of
  follow-up); other settings are refused.

  \strong{Smoothing prior.} The penalty precision \code{pen_bd} and its
  hyperparameter \code{delta_bd} are drawn from gamma conditionals with
  rates \eqn{(\nu + \delta + q)/2} and \eqn{\nu\,pen/2 + b_\delta}, where
  \eqn{q} is the penalty's quadratic form. They are the conditionals of one
  joint prior only when \eqn{\nu} = \code{nu_bd} = 1, the default; that
  prior is
  \deqn{p(\phi, pen, \delta) \propto pen^{k/2} e^{-pen\,q/2}\,
    pen^{-1/2} e^{-pen(1+\delta)/2}\, \delta^{a_\delta - 1/2}
    e^{-b_\delta \delta},}
  with \eqn{k = } \code{ndx + 3}: given \eqn{\delta}, \code{pen_bd} is
  gamma with shape 1/2 and rate \eqn{(1 + \delta)/2}, and \eqn{\delta} has
  marginal density proportional to \eqn{\delta^{a_\delta - 1/2}(1 +
  \delta)^{-1/2} e^{-b_\delta\delta}}.

  \strong{The adaptive sampler.} Each sweep updates the spline
  coefficients, draws \code{pen_bd} and \code{delta_bd} from their gamma
  conditionals, updates \code{beta}, \code{lambda}, \code{frailty1} and
  \code{frailty2}, each by a random-walk Metropolis block, and then makes
  one joint move over all sampled parameters, so that directions that
  cross the blocks (the cure intercept against the level of the baseline
  hazard) are proposed as a whole. A block's proposal covariance is
  \eqn{2.38^2/d} times its conditional covariance given the other blocks,
  the joint move's \eqn{2.38^2/d} times the covariance of all sampled
  parameters, each with a scale adapted toward an acceptance rate of 0.234
  (0.44 for one parameter). During the adaptation window (\code{burnin})
  the covariance is re-estimated from the chain itself at the ends of
  epochs that double in length up to the end of the window, each from its
  own epoch's draws with a small ridge, and at each epoch's end every
  chain goes on with the mean of the chains' estimates (one chain's epoch
  sees a weakly identified direction, such as the baseline past the last
  events, in few effective draws and underestimates it). With a frailty
  and more than one chain, each sweep ends with a second joint move, of
  its own scale, from the chain's own estimate: a frailty's posterior is a
  long curved ridge, and a second move along it, in the shape the chain
  saw where it went, takes about half the sweeps for about 30 per cent
  more time a sweep. Without a frailty the blocks, the joint move and the
  moves along the model's flat directions give way to one Langevin move
  (MALA) of all sampled parameters a sweep, on the exact gradient of the
  log-posterior: the proposal \eqn{x' = x + (h/2) S \nabla \log p(x) +
  \sqrt{h} L z}, \eqn{S = L L'} the adapted covariance of all sampled
  parameters and \eqn{z} standard normal, accepted with the ratio of the
  proposal densities both ways, its scale adapted toward an acceptance
  rate of 0.574; \code{pen_bd} and \code{delta_bd} keep their gamma
  draws. It converges in a half to a third of the time of the blocks (the
  README, "Mixing"); along a frailty's curved ridge it mixes worse, so
  fits with a frailty keep the blocks. After the window nothing adapts, so
  the kept draws come from one fixed Markov kernel. The proposal of
  \code{proposal} or the default diagonal one only starts the adaptation.

  \strong{Starting at the mode.} With \code{init = "mode"} a quasi-Newton
  search (\code{stats::optim(method = "BFGS")}, at most 100 iterations,
  on the exact gradient of the log-posterior) climbs from the default start
  to a mode of the log-posterior over the sampled parameters,
  \code{pen_bd} and \code{delta_bd} held at 1; the Hessian there, by
  central differences of the gradient, gives a normal approximation. Each chain of the adaptive sampler starts
  from its own draw of that normal with its standard deviations doubled
  (so that the chains start apart and R-hat can still tell when they have
  not met), drawn from a stream seeded by the chain's seed, so that the
  starts, and the draws, follow from \code{set.seed()} and do not depend on
  \code{cores}, \code{threads} or the chains' backend. The chains of
  \code{sampler = "blockwise"} all start at the mode. The search costs
  about 150 gradients, each of about twice the work of one evaluation of
  the log-posterior (a tenth of a second on \eqn{10^4} subjects, about 12
  seconds on \eqn{10^6} on one thread; the search runs on every CPU the
  chains will use). The adaptive driver's covariance then starts from the
  normal approximation's rather than from the default proposal's. It pays
  on large data, where the posterior lies many of its standard deviations
  (which shrink as the square root of the events) from the default start
  and chains from there spend their adaptation travelling: on \eqn{10^5}
  subjects the default fit converged in about half the sweeps, and on
  \eqn{10^6} the adaptation from the default start had not settled after
  10000 sweeps. So from 20000 events it is the default of the adaptive
  sampler (\code{print()} says so). On smaller data the adaptation window
  forgets the default start, which converged as fast or faster on most of
  the mixing benchmarks (see the README, "Mixing").

  \strong{Coordinates of a frailty fit.} With a cure threshold, a frailty
  and one theta record a subject (\code{frailty = TRUE} on such data), the
  data pin down the cure probability \eqn{L(\theta)} but hardly the
  frailty: a larger cure
  intercept with a larger frailty variance and a lower baseline keep the
  survival in place, and the posterior follows a long curved ridge. There
  the sampler moves, in place of the cure intercept, frailty1 and the
  sampled spline coefficients, \eqn{\psi = \log(-\log
  L(\theta_{ref}))}, the log cure intensity on the scale of the cure
  probability at the mean cure covariate pattern, \eqn{\omega =}
  \code{frailty1} \eqn{+ \log\theta_{ref}}, and the spline coefficients
  plus \eqn{\log\theta_{ref} - \psi}: a change of coordinates with
  Jacobian 1, closed in both directions, in which that ridge is nearly
  straight. The priors stay on the model's parameters, and the draws are
  reported as them. The ridge move of the cure intercept is then left out.
  Fits without a threshold or without a frailty, and fits of subjects with
  several theta records, move the parameters as they are.

  \strong{Runs until converged.} Without \code{iter}, the adaptive chains
  adapt for 1250 sweeps and, while the last epoch changed the chains'
  covariance estimate by more than a factor of 1.1 (the factor by which a
  random walk proposing from the estimate before it would mix more slowly,
  Roberts and Rosenthal's suboptimality factor), double the window, up to
  10000 sweeps. The first round then keeps as many sweeps as the least
  bulk- or tail-ESS of the window's last epoch says the rule needs (with a
  margin, at least 1000 and at most the window), and each later round lengthens the
  kept part by what its own least ESS says is missing (1.5 to 4 times),
  until every sampled parameter (spline coefficients,
  \code{pen_bd} and \code{delta_bd} included) has rank-normalised split
  R-hat at most 1.01 and bulk- and tail-ESS at least 400 (the definitions of
  the \pkg{posterior} package), or \code{max_sweeps} is reached. Each
  round prints a line with the worst figures and their parameters. The
  chains continue where they stopped, their generators included, so the
  draws do not depend on how many rounds it took, nor on the slices a round
  runs in (which read the clock for the progress lines). Whether a run
  stops is a function of the draws alone, so \code{set.seed()} fixes the
  result whatever the machine's speed; with a time limit
  (\code{max_time}) that ends the run, the draws depend on the machine.
  The fit's \code{convergence} element holds the final figures, the rounds
  and sweeps, \code{stopped_by} (\code{"converged"}, \code{"max_sweeps"}
  or \code{"max_time"}) and \code{machine_dependent}.

  \strong{Fixed length.} A fit of a given \code{iter} (and every fit of the
  block-wise sampler) runs as long as it is told, and is then judged by the
  same rule: when some sampled parameter has R-hat above 1.01 or bulk- or
  tail-ESS below 400, or a chain kept fewer than 4 draws, the fit warns, as
  other MCMC software does, with the worst figures and their parameters,
  and \code{print()} shows them. The warning has the class
  \code{"curesampler_convergence_warning"}, so that a deliberately short run
  can muffle it alone (\code{withCallingHandlers(...,
  curesampler_convergence_warning = function(w)
  invokeRestart("muffleWarning"))}).

  \strong{The block-wise sampler.} Each chain first runs a pilot from the
  starting values with diagonal proposal covariances; the sample covariance
  of the second half of its draws (made positive definite with a small
  ridge, or replaced by the diagonal when unusable) becomes the proposal
  covariance of the main run of \code{promtimectd_}, which starts where the
  pilot ended. It mixes slowly on this model's ridges.

  \strong{Numerical edge.} Where a linear predictor or the log baseline
  hazard passes \eqn{\pm}700, \code{exp()} is close to overflowing or
  underflowing and the model's terms lose their meaning. After the chains,
  every kept draw is checked against the data: a draw with a cure or
  latent-time linear predictor or a log baseline hazard beyond
  \eqn{\pm}700 anywhere, or with a log-posterior that is not finite, marks
  its chain as having run away; the fit warns, naming the parameters that
  carry it there, and \code{print()} and \code{summary()} repeat it (the
  fit's \code{edge} element has one row per chain and part).

  \strong{Follow-up.} The cure fraction is identified only when follow-up
  is long enough for the latent distribution to approach 1; see
  \code{\link{predict.cure_mcmc}} for \eqn{F(\tau)} and the population
  survival at the end of follow-up.

  \strong{Reproducibility.} \code{set.seed()} before a fit fixes it: one
  seed per chain is drawn from R's generator and restarts both R's generator
  and the library's uniform stream for that chain, so the draws are the same
  whether the chains run in sequence, forked over \code{cores} or on a
  \code{cluster}, as futures or with any number of \code{threads}. The
  draws do not depend on the instruction set the package was compiled for
  (\code{-march=native} included), nor on the BLAS and LAPACK that R links
  (but for the block-wise sampler's after a pilot run, whose proposal
  covariances R's LAPACK factors). They do depend on the C library's
  \code{exp}, \code{log} and \code{pow}, which the samplers and R's normal
  and gamma generators call: they are the same bit for bit on machines of
  one C library, and with glibc on x86-64 only between machines that alike
  have FMA and AVX2 or lack them, since glibc picks forms of these
  functions by processor that round differently now and then. Cluster
  nodes that differ there give chains as valid, but not the same bits.
  An interrupt (Ctrl-C) stops the fit without returning one.

  \strong{Parallel chains and threads.} By default the chains are forked
  over \code{min(chains, parallelly::availableCores())} cores (Unix; one
  after another on Windows), and each scores its subjects with the CPUs
  left over as threads where the data have rows enough for them (see
  \code{threads}). \code{parallelly::availableCores()} honours the CPUs
  this process may use (its affinity and cgroup limits), the option
  \code{mc.cores}, R CMD check's limit of 2 (\code{_R_CHECK_LIMIT_CORES_})
  and schedulers' settings. The layout chosen is told with
  \code{verbose}, kept in the fit's \code{settings$parallel} and shown by
  \code{print()}. \code{cores = k} forks up to \code{k} chains at once;
  \code{cluster} spreads them over the nodes of a \pkg{parallel} cluster;
  a \code{future::plan()} spreads them over its workers, local
  (\code{plan(multisession)}), on other hosts (\code{plan(cluster,
  workers = hosts)}) or as jobs of a scheduler (the backends of
  \pkg{future.batchtools}). Each chain may in addition use \code{threads}
  threads for its subjects. The fit then keeps \code{min(cores, chains)}
  \eqn{\times} \code{threads} cores busy at once (with a plan: its workers
  times \code{threads}, per host): keep that at or below the cores you may
  use; the fit warns when the product passes those of the machine. With
  four chains on a machine of eight cores, \code{cores = 4, threads = 2};
  with a single chain of a large data set, \code{chains = 1, threads = 8}.
  A chain keeps only its thinned draws, so a long run needs memory for the
  kept draws and the data, not for every sweep.
}
\value{
  An object of class \code{"cure_mcmc"}: a list with \code{draws} (one
  matrix of kept draws per chain, columns \code{phi_bd[j]}, \code{pen_bd},
  \code{delta_bd}, \code{cure:<term>}, \code{latent:<term>},
  \code{frailty1}, \code{frailty2}), \code{sampler}, \code{accept}
  (acceptance rate of each block per chain after adaptation, the joint move
  included for the adaptive sampler, and \code{joint_own}, the second
  joint move, with a frailty and more than one chain; without a frailty
  the one column \code{mala}, the Langevin move's), \code{proposal}
  (per chain: the pilot's block proposals, or the adapted covariance, with
  the second joint move the chain's own \code{cov_own}, and the log
  scales),
  \code{chain_seconds} (wall seconds of each chain's sampling),
  \code{chain_cpu_seconds} (its CPU seconds, user and system, measured in
  the process that ran it, its threads included), \code{convergence}
  (the final figures of a run until converged and what stopped it), \code{call} and
  \code{formulas} (the two formulas as given, \code{.} expanded, for
  \code{formula()} and \code{update()}), \code{seeds},
  \code{counts}, \code{settings} (with \code{iteration}, the sweeps a chain
  ran, \code{burnin}, \code{thin}, \code{kept_from}, the first kept
  sweep, and \code{parallel}: the \code{backend} the chains ran on,
  \code{cores}, the chains run \code{at_once}, the \code{threads} of each
  and the CPUs \code{available}), \code{elapsed}, \code{edge} (chains at
  the numerical edge, see Details), \code{layout} (the data as the
  compiled routines read them), \code{data} and \code{id} (the rows fitted,
  after \code{subset} and \code{na.action}, with the variables of both
  formulas, those from outside \code{data} included: what
  \code{predict()} and \code{plot()} use when no data are given),
  \code{na.action} (the rows dropped for missing values, of class
  \code{"omit"} or \code{"exclude"}, or \code{NULL}), \code{surv} (the
  expressions of the response's parts) and design information used by the
  methods. A fit made inside a function does not keep that function's
  environment, only the functions its formulas call and the values its
  call's arguments name that were defined there, so that a saved fit
  holds no large objects it never reads. A step after the chains have run
  that fails (the edge check, the advice on follow-up, the judgement of
  convergence) gives a warning naming it, and the fit is returned with its
  draws. The sample's cure fraction is not kept: \code{summary()} and
  \code{print()} compute it from the draws when they report it.
  With the block-wise sampler and \code{updatesd} at or beyond
  \code{iter}, the proposal scales adapt throughout, the fit warns so, and
  \code{accept} holds the rates over all sweeps.
}
\seealso{
  \code{\link{summary.cure_mcmc}}, \code{\link{predict.cure_mcmc}},
  \code{\link{plot.cure_mcmc}}, \code{\link{update.cure_mcmc}},
  \code{\link{tidy.cure_mcmc}}, \code{\link{curesim}}.
}
\examples{
# A short run of fixed length (under a second): it warns that its chains
# have not converged, as a run this short has not.
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
fit
coef(fit)
\donttest{
# Until converged: four chains on two cores, which took about 20 s and
# converged in the first round (20000 sweeps a chain):
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id, cores = 2)
summary(fit)

# Chains as futures, here on two background R sessions (the draws are
# those of the same fit run in sequence):
future::plan(future::multisession, workers = 2)
set.seed(1)
fit2 <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                  cure = ~ age + stage, data = curesim, id = id,
                  chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                  verbose = FALSE)
future::plan(future::sequential)
}
}
\keyword{survival}
\keyword{models}
