\name{matrix_inverse}
\alias{matrix_inverse}
\title{Inverse of a square matrix}
\description{
  Inverts a general square matrix through its LU factorisation with partial
  pivoting, with the compiled routine \code{inverse} (LAPACK's
  \code{dgetrf} and \code{dgetri}), and reports an exactly singular matrix
  as an R error or warning.
}
\usage{
matrix_inverse(a, singular = c("error", "warning"))
}
\arguments{
  \item{a}{a square numeric matrix of finite values.}
  \item{singular}{what to do when \code{a} is exactly singular:
    \code{"error"} (the default) stops; \code{"warning"} warns and returns
    what the routine left, which is not an inverse, with LAPACK's status in
    the attribute \code{"info"}.}
}
\details{
  The compiled routine returns LAPACK's \code{info}: 0 on success and
  \eqn{i > 0} when diagonal entry \eqn{i} of the factor \eqn{U} is exactly
  zero. Beside LAPACK's values it uses -100 for an order below 1 and -101
  when its pivot or work arrays cannot be allocated (nothing is written in
  either case); the wrapper turns both into errors. Near-singular matrices
  are inverted without any warning. A \eqn{0 \times 0}{0 x 0} matrix gives a
  \eqn{0 \times 0}{0 x 0} result.
}
\value{
  The inverse, a numeric matrix of the size of \code{a}.
}
\seealso{\code{\link{solve}}, \code{\link{cholesky_factor}}}
\examples{
matrix_inverse(rbind(c(4, 7), c(2, 6)))   # rows (0.6, -0.7), (-0.2, 0.4)
s <- rbind(c(1, 2), c(2, 4))
try(matrix_inverse(s))
r <- suppressWarnings(matrix_inverse(s, singular = "warning"))
attr(r, "info")                             # 2
}
\keyword{algebra}
