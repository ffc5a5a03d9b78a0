\name{grid_seq}
\alias{grid_seq}
\title{Equally spaced grid by repeated addition}
\description{
  Returns \code{n} equally spaced values from \code{xl} towards \code{xr},
  with the compiled routine \code{seq}.
}
\usage{
grid_seq(xl, xr, n)
}
\arguments{
  \item{xl}{single finite number, the first value.}
  \item{xr}{single finite number, the value the grid steps towards; it may
    be below \code{xl}.}
  \item{n}{the number of values, a whole number of at least 1.}
}
\details{
  The step is \code{(xr - xl) / (n - 1)} and each value is the previous one
  plus the step, so the last value is the accumulated sum and can differ
  from \code{xr} in the last bits (unlike \code{\link{seq}}, which does not
  accumulate). With \code{n = 1} the result is \code{xl}.
}
\value{A numeric vector of length \code{n}.}
\seealso{\code{\link{bspline_basis}}}
\examples{
g <- grid_seq(0, 1, 11)
g[11] == 1            # FALSE: the largest double below 1
g[11] - 1             # -2^-53
grid_seq(1, 0, 3)
}
\keyword{utilities}
