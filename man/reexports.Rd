\name{reexports}
\alias{reexports}
\alias{Surv}
\title{Objects imported from other packages}
\description{
  These objects are imported from other packages and re-exported, so that a
  model formula can be written after \code{library(curesampler)} alone.
  \describe{
    \item{survival}{\code{\link[survival]{Surv}}: the response
      \code{Surv(start, stop, event)} of \code{\link{cure_mcmc}}.}
  }
}
\keyword{internal}
