# Predictions with credible intervals from the posterior draws, or the
# draws themselves (summary = FALSE). The arguments after ... must be named
# in full: `prob` (another package's name for `level`) would otherwise match
# `probs` and give a quantile instead of an interval.
predict.cure_mcmc <- function(object, newdata,
                              type = c("cure", "survival", "linear"),
                              times = NULL, id = NULL,
                              part = c("cure", "latent"), level = 0.95,
                              ndraws = 500, ..., probs = NULL,
                              summary = TRUE, average = FALSE) {
  dots <- substitute(list(...))
  refuse_dots(dots, "predict", hint = if ("prob" %in% names(dots)) {
    " ('level' is the probability of the interval, 'probs' adds quantiles)"
  })
  type <- match.arg(type)
  part <- match.arg(part)
  newdata <- predict_newdata(object, newdata)
  id <- predict_id(object, newdata, eval(substitute(id), newdata$data,
                                         parent.frame()))
  predict_core(object, newdata, type, times, id, part, level, probs, ndraws,
               summary, average)
}
