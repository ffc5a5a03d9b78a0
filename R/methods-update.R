# The model's formulas and refitting with changed ones. The fit keeps the
# formulas (with `.` expanded) and the call, so update() changes them with
# update.formula() and evaluates the call again.

# The latent-time formula with its response, or the cure formula.
formula.cure_mcmc <- function(x, part = c("latent", "cure"), ...) {
  refuse_dots(substitute(list(...)), "formula")
  choices <- eval(formals()$part)
  if (!identical(part, choices) && !(is.character(part) &&
                                     length(part) == 1L &&
                                     part %in% choices)) {
    stop("'part' must be \"latent\" (the latent-time formula) or \"cure\"",
         call. = FALSE)
  }
  part <- match.arg(part)
  f <- x$formulas[[part]]
  if (is.null(f)) {
    stop("this fit keeps no formulas (it was made by an older version of ",
         "curesampler); refit it", call. = FALSE)
  }
  f
}

# Refits with formulas changed as update.formula() changes them (`. ~ . -
# x` for the latent time, `cure = ~ . - x` for the cure part) and other
# arguments of cure_mcmc() replaced; evaluate = FALSE returns the call.
update.cure_mcmc <- function(object, formula., cure, ..., evaluate = TRUE) {
  call <- object$call
  if (is.null(call)) stop("the fit keeps no call to update", call. = FALSE)
  if (!missing(formula.)) {
    call$formula <- stats::update.formula(formula.cure_mcmc(object), formula.)
  }
  if (!missing(cure)) {
    call$cure <- stats::update.formula(formula.cure_mcmc(object, "cure"),
                                       cure)
  }
  extras <- match.call(expand.dots = FALSE)$...
  if (length(extras) > 0L) {
    nm <- names(extras)
    if (is.null(nm) || any(nm == "")) {
      stop("the arguments update() passes on to cure_mcmc() must be named",
           call. = FALSE)
    }
    unknown <- setdiff(nm, names(formals(cure_mcmc)))
    if (length(unknown) > 0L) {
      stop("cure_mcmc() has no argument", if (length(unknown) > 1L) "s",
           " ", paste0("'", unknown, "'", collapse = ", "), call. = FALSE)
    }
    for (a in nm) call[a] <- list(extras[[a]])
  }
  check_flag(evaluate, "evaluate")
  if (evaluate) eval(call, parent.frame()) else call
}
