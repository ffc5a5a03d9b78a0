# Real data sets that ship with survival, in counting-process form.
real_pbcseq <- function() {
  pbc <- survival::pbc
  temp <- subset(pbc, id <= 312, select = c(id:sex, stage))
  pbc2 <- survival::tmerge(temp, temp, id = id,
                           death = event(time, status == 2))
  survival::tmerge(pbc2, survival::pbcseq, id = id,
                   bili = tdc(day, bili), albumin = tdc(day, albumin),
                   protime = tdc(day, protime))
}

# Deaths; age in decades from 60, so that a coefficient of the prior's
# scale keeps the linear predictor far from where exp() overflows.
real_colon <- function() {
  col <- subset(survival::colon, etype == 2)
  col$age10 <- (col$age - 60) / 10
  col
}

# heart's layout without a cure threshold, as log_posterior() takes it, and
# the fit's default starting values.
real_heart_layout <- function() {
  heart <- survival::heart
  fr <- curesampler:::frame_read(
    survival::Surv(start, stop, event) ~ transplant + age + surgery,
    ~ age + year + surgery, heart, heart$id)
  built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 5000,
                                      10, 2)
  list(data = c(built$layout, sd_cov = 10, sd_frailty = 3),
       start = curesampler:::fit_init(NULL, built$layout, 13, built$info))
}
