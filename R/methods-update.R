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
  if (!evaluate) return(call)
  env <- update_env(object, call, parent.frame())
  eval(env$call, env$env)
}

# Where the updated call is evaluated: the caller, but with what the fit
# keeps of the function it was made in (the values its call named there,
# which the caller's objects of those names are not). When the
# call's data are not a data frame there (the fit was made inside a
# function, say), it refits on the data the fit holds, as loo() and
# kfold() do: the rows it was fitted to, with their ids, and the columns
# its formulas use.
update_env <- function(object, call, caller) {
  env <- new.env(parent = caller)
  kept <- environment(object$terms$latent)
  if (!is.null(kept) && !identical(kept, topenv(kept))) {
    for (nm in ls(kept, all.names = TRUE)) {
      assign(nm, get(nm, envir = kept), envir = env)
    }
  }
  data <- tryCatch(eval(call$data, env), error = function(e) NULL)
  if (is.data.frame(data) || is.null(object$data)) {
    return(list(call = call, env = env))
  }
  data <- object$data
  if (!is.null(object$id) && !is.null(call$id)) {
    if (!is.name(call$id)) call$id <- as.name("(id)")
    data[[as.character(call$id)]] <- object$id
  }
  formulas <- list(call$formula, call$cure)
  formulas <- lapply(formulas[!vapply(formulas, is.null, TRUE)],
                     function(f) eval(f, env))
  vars <- setdiff(unlist(lapply(formulas, all.vars)), ".")
  missing <- vars[!vars %in% names(data) &
                    !vapply(vars, exists, TRUE, envir = env)]
  if (length(missing) > 0L) {
    stop("update() refits on the data the fit holds, since its call's ",
         "data (", deparse1(call$data), ") are not a data frame here, and ",
         "those hold no ", paste(missing, collapse = ", "), ": give the ",
         "data as 'data'", call. = FALSE)
  }
  name <- if (is.name(call$data)) as.character(call$data) else "(data)"
  call$data <- as.name(name)
  call$subset <- NULL
  assign(name, data, envir = env)
  list(call = call, env = env)
}
