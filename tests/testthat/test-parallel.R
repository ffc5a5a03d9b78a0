# Parallel chains and threads: the draws do not depend on how the chains
# run nor on how many threads score the subjects, and a stopped threaded
# chain leaves no thread behind.

# Threads of this R process (Linux only).
process_threads <- function() {
  if (!dir.exists("/proc/self/task")) return(NA_integer_)
  length(list.files("/proc/self/task"))
}

parallel_setup <- function(n) {
  adaptive_fixture(n, 21, 9L, 60L, 0L, ridges = TRUE)
}

test_that("a chain's draws are the same for any number of threads", {
  # 1300 subjects: three chunks of subjects, the last one short.
  su <- parallel_setup(1300)
  runs <- lapply(c(1L, 2L, 3L, 8L), function(th) {
    set.seed(5)
    curesampler:::run_adaptive(su$ll, su$state,
                               c(su$settings, sweeps = 150L, threads = th))
  })
  for (r in runs[-1]) expect_identical(r, runs[[1]])
  # The chain moved: the comparison is not between unmoved states.
  expect_gt(sum(runs[[1]]$state$accepted), 0L)
  expect_false(identical(runs[[1]]$state$beta, su$state$beta))
  # Continued on another number of threads, the same draws again.
  set.seed(5)
  a <- curesampler:::run_adaptive(su$ll, su$state,
                                  c(su$settings, sweeps = 70L, threads = 3L))
  b <- curesampler:::run_adaptive(su$ll, a$state,
                                  c(su$settings, sweeps = 80L, threads = 2L))
  expect_identical(rbind(a$draws, b$draws), runs[[1]]$draws)
  # The kept log-posterior is that of the kept state, whatever the chunks.
  k <- nrow(runs[[1]]$draws)
  expect_equal(runs[[1]]$lp[k],
               curesampler:::log_posterior_draws(su$ll,
                                                 runs[[1]]$draws[k, , drop = FALSE]),
               tolerance = 1e-10)
})

test_that("settings of threads are checked", {
  su <- parallel_setup(300)
  for (th in c(0L, 257L, NA_integer_)) {
    expect_error(curesampler:::run_adaptive(su$ll, su$state,
                                            c(su$settings, sweeps = 2L,
                                              threads = th)),
                 "threads", info = th)
  }
  d <- frontend_sim()
  f <- function(...) {
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                        cure = ~ age + stage, data = d, id = id, chains = 1,
                        iter = 60, burnin = 30, nbins = 200, verbose = FALSE,
                        ...))
  }
  for (th in list(0, 1.5, "2", c(1, 2), 1000)) {
    expect_error(f(threads = th), "'threads' must be a single whole number",
                 info = deparse(th))
  }
  expect_warning(f(threads = 2, sampler = "blockwise", pilot = 0),
                 "'threads' is used by the adaptive sampler only")
  expect_error(f(cluster = "futures"), "'cluster' must be .*\"future\"")
})

test_that("chains give the same draws in sequence, forked, as futures and on threads", {
  d <- frontend_sim(700, 22)
  fit <- function(...) {
    set.seed(17)
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                        cure = ~ age + stage, data = d, id = id, chains = 2,
                        iter = 300, burnin = 100, thin = 2, nbins = 200,
                        verbose = FALSE, ...))
  }
  a <- fit()
  expect_identical(fit(cores = 2)$draws, a$draws)
  expect_identical(fit(threads = 2)$draws, a$draws)
  # Under a sequential plan, asked for by name.
  expect_identical(fit(cluster = "future")$draws, a$draws)
  seed_before <- .Random.seed
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  # By the plan alone, and by name with threads in each worker.
  expect_true(curesampler:::chains_use_future(NULL, 1L, 2L))
  expect_false(curesampler:::chains_use_future(NULL, 2L, 2L))
  expect_false(curesampler:::chains_use_future(NULL, 1L, 1L))
  expect_identical(fit()$draws, a$draws)
  expect_identical(fit(cluster = "future", threads = 2)$draws, a$draws)
  future::plan(future::sequential)
  expect_false(curesampler:::chains_use_future(NULL, 1L, 2L))
  # A fit leaves R's generator where fit() left it, whichever way it ran.
  set.seed(17)
  invisible(sample.int(.Machine$integer.max, 2))
  expect_identical(.Random.seed, seed_before)
})

test_that("a user interrupt stops a threaded chain and its threads", {
  skip_on_os("windows")
  su <- parallel_setup(1300)
  before <- process_threads()
  # A child process sends SIGINT, as Ctrl-C would, while the chain runs.
  pid <- Sys.getpid()
  job <- parallel::mcparallel({
    Sys.sleep(1)
    tools::pskill(pid, tools::SIGINT)
  })
  got <- tryCatch(curesampler:::run_adaptive(su$ll, su$state,
                                             c(su$settings, sweeps = 1e7L,
                                               threads = 4L)),
                  interrupt = function(e) "interrupted")
  parallel::mccollect(job)
  expect_identical(got, "interrupted")
  if (!is.na(before)) expect_identical(process_threads(), before)
})

test_that("a time limit or the budget stops a threaded chain and its threads", {
  su <- parallel_setup(1300)
  before <- process_threads()
  setTimeLimit(elapsed = 0.5, transient = TRUE)
  expect_error(curesampler:::run_adaptive(su$ll, su$state,
                                          c(su$settings, sweeps = 1e7L,
                                            threads = 4L)),
               "time limit")
  setTimeLimit()
  if (!is.na(before)) expect_identical(process_threads(), before)
  # The session goes on, the same draws as ever.
  set.seed(5)
  r <- curesampler:::run_adaptive(su$ll, su$state,
                                  c(su$settings, sweeps = 20L, threads = 4L))
  set.seed(5)
  expect_identical(r, curesampler:::run_adaptive(su$ll, su$state,
                                                 c(su$settings, sweeps = 20L)))
  # A fit out of time returns what it has, with no thread left running.
  d <- frontend_sim(1300, 21)
  # (on a clock 0.2 s on at each reading: the limit falls in the first
  # round, after the window)
  expect_warning(fit <- with_run_clock(0.2, cure_mcmc(
                   survival::Surv(start, stop, event) ~ age + treat,
                   cure = ~ age + stage, data = d, id = id, chains = 1,
                   nbins = 200, burnin = 200, max_time = 1, threads = 2,
                   verbose = FALSE)),
                 "time limit \\('max_time' = 1 s\\) stopped the chains")
  expect_gt(nrow(fit$draws[[1]]), 0L)
  if (!is.na(before)) expect_identical(process_threads(), before)
})
