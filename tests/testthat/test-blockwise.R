# The chain driver scores proposals block-wise, reusing what a block leaves
# alone. Its chains must be bit-for-bit those of the reference driver, which
# evaluates the whole log-posterior for every proposal.

# Cubic B-spline rows of a fit, several theta records per subject.
blockwise_layout <- function(n, nbeta = 2L, nlambda = 2L, seed = 1) {
  set.seed(seed)
  curesampler:::sim_layout(n, max_theta = 3, max_cox = 3, nbins = 40,
                           nsplines_bd = 9, rank_penalty = 9, nbeta = nbeta,
                           nlambda = nlambda, nan_begin = FALSE,
                           basis = "bspline", penalty = "difference")
}

blockwise_chains <- function(layout, iteration = 150L, nse = layout$nsplines_bd,
                             init = list(), sd = 0.1, seed = 11) {
  np <- layout$nsplines_bd
  nbeta <- ncol(layout$x)
  nlambda <- ncol(layout$w)
  start <- modifyList(list(phi_bd = rep(0, np), pen_bd = 1, delta_bd = 1,
                           frailty1 = -1, frailty2 = 0.5,
                           beta = rep(0.1, nbeta), lambda = rep(-0.1, nlambda)),
                      init)
  proposal <- list(sigma_phi_bd = diag(nse), sigma_beta = diag(nbeta),
                   sigma_lambda = diag(nlambda), sd_phi_bd = sd, sd_beta = 2 * sd,
                   sd_lambda = 2 * sd, sd_frailty1 = 5 * sd, sd_frailty2 = 5 * sd)
  settings <- list(iteration = iteration, updatesd = 100L,
                   n_splines_estimate = nse, nu_bd = 1, adelta_bd = 1,
                   bdelta_bd = 0.01, sd_cov = 10, sd_frailty = 10)
  run <- function(reference) {
    set.seed(seed)
    curesampler:::run_promtimectd(layout, start, proposal, settings,
                                  seed = seed, reference = reference)
  }
  list(blockwise = run(FALSE), reference = run(TRUE))
}

test_that("block-wise chains are bit-for-bit those of the reference driver", {
  cases <- list(
    several_theta_records = list(layout = blockwise_layout(120)),
    fixed_coefficients = list(layout = blockwise_layout(80, seed = 2), nse = 6L,
                              init = list(phi_bd = c(rep(0, 6), 1, 2, 3))),
    no_cure_covariates = list(layout = blockwise_layout(60, nbeta = 0L, seed = 3)),
    no_latent_covariates = list(layout = blockwise_layout(60, nlambda = 0L, seed = 4)),
    no_covariates = list(layout = blockwise_layout(40, 0L, 0L, seed = 5)),
    # an overflowing baseline: the log-posterior is not a number at the start
    infinite_start = list(layout = blockwise_layout(50, seed = 6),
                          init = list(phi_bd = rep(800, 9)), moves = FALSE),
    # proposals far out, many of them overflowing
    wild_proposals = list(layout = blockwise_layout(50, seed = 8), sd = 60),
    # a baseline near exp(-300): every 1 - exp(-H) goes through expm1 and
    # every latent density through its log
    tiny_hazard = list(layout = blockwise_layout(50, seed = 9),
                       init = list(phi_bd = rep(-300, 9))),
    vanishing_frailty = list(layout = blockwise_layout(50, seed = 7),
                             init = list(frailty1 = -40, frailty2 = 30))
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    args <- c(list(cs$layout), cs[setdiff(names(cs), c("layout", "moves"))])
    out <- do.call(blockwise_chains, args)
    expect_identical(out$blockwise, out$reference, label = nm)
    # the chain moved: two stuck chains would prove little
    if (!isFALSE(cs$moves)) {
      expect_true(any(out$blockwise$accept[, 1:3] == 1), label = nm)
    }
  }
})

test_that("the log-posterior a blockwise chain returns is that of its draws, bit for bit", {
  layouts <- list(
    bspline = blockwise_layout(60, seed = 3),
    # bins' rows with holes, their columns changing from row to row
    holes = within(blockwise_layout(60, seed = 10), {
      sbm_bd[cbind(c(3, 4, 9, 17, 18, 30), c(2, 3, 4, 5, 6, 8))] <- 0
    }),
    # a bin's row of every column
    dense_row = within(blockwise_layout(60, seed = 10), {
      sbm_bd[25, ] <- seq(0.1, 0.9, length.out = ncol(sbm_bd))
    })
  )
  keep <- seq_len(40L)
  for (nl in names(layouts)) {
    layout <- layouts[[nl]]
    layout$sd_cov <- 10
    layout$sd_frailty <- 10
    # a baseline that is not flat, so that every bin's columns count
    runs <- blockwise_chains(layout, iteration = 40L,
                             init = list(phi_bd = sin(1:9)))
    ll <- curesampler:::layout_list(layout, 10, 10)
    for (nm in names(runs)) {
      d <- curesampler:::chain_draws(runs[[nm]], keep)
      expect_identical(runs[[nm]]$lp,
                       curesampler:::log_posterior_draws(ll, d),
                       info = paste(nl, nm))
    }
  }
})
