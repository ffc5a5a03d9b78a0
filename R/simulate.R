# Simulates data from the promotion-time cure model in counting-process
# form (internal; used for the bundled data set and the tests).
#
# Subjects have one or, with probability `p_two`, two theta records (two
# follow-up episodes, the clock restarting at 0 for the second). Cure
# covariates: intercept, age (standard normal, per subject) and stage (I/II,
# per episode). Latent-time covariates: age and treat, which switches from 0
# to 1 during an episode for about half of the episodes. The baseline hazard
# is h0(t) = 0.5 exp(-0.2 t) + 0.05.
#
# The subject's survival along its episodes, taken one after the other, is
# L(tau), tau the running sum of theta * F over the episodes so far; an
# event time is found by inverting it at one uniform draw, which needs no
# draw of the frailty itself.
sim_cure_data <- function(n = 500, beta = c(0.3, 0.5, 0.6),
                          lambda = c(0.4, -0.7), frailty1 = log(0.5),
                          frailty2 = 0, p_two = 0.3, follow_up = 10) {
  h0_cum <- function(u) 2.5 * (1 - exp(-0.2 * u)) + 0.05 * u
  repf1 <- exp(frailty1)
  repf2 <- stats::plogis(frailty2)
  cst <- repf2 / (repf1 * (1 - repf2))
  laplace_inv <- function(v) {
    repf2 / repf1 * ((1 - log(v) / cst)^(1 / (1 - repf2)) - 1)
  }
  rows <- vector("list", n)
  for (i in seq_len(n)) {
    age <- stats::rnorm(1)
    n_ep <- if (stats::runif(1) < p_two) 2L else 1L
    tau_star <- laplace_inv(stats::runif(1))
    tau <- 0
    out <- NULL
    for (e in seq_len(n_ep)) {
      stage <- stats::runif(1) < 0.4
      switch_at <- if (stats::runif(1) < 0.5) stats::runif(1, 0, 6) else Inf
      end <- if (e < n_ep) stats::runif(1, 1, 4) else
        min(stats::runif(1, 2, follow_up), stats::rexp(1, 0.05))
      theta <- exp(sum(beta * c(1, age, stage)))
      cov <- exp(lambda[1L] * age)
      cum <- function(u) {
        cov * (h0_cum(pmin(u, switch_at)) +
                 exp(lambda[2L]) * pmax(h0_cum(u) - h0_cum(switch_at), 0))
      }
      f_end <- 1 - exp(-cum(end))
      event <- 0
      if (tau + theta * f_end >= tau_star) {
        target <- -log(1 - (tau_star - tau) / theta)
        end <- stats::uniroot(function(u) cum(u) - target, c(0, end),
                              tol = 1e-10)$root
        event <- 1
      }
      tau <- tau + theta * f_end
      cuts <- sort(unique(c(0, if (switch_at < end) switch_at, end)))
      k <- length(cuts) - 1L
      out <- rbind(out, data.frame(
        id = i, start = cuts[-(k + 1L)], stop = cuts[-1L],
        event = c(rep(0, k - 1L), event), age = age,
        stage = if (stage) "II" else "I",
        treat = as.numeric(cuts[-(k + 1L)] >= switch_at)))
      if (event == 1) break
    }
    rows[[i]] <- out
  }
  d <- do.call(rbind, rows)
  d$stage <- factor(d$stage, levels = c("I", "II"))
  rownames(d) <- NULL
  d
}
