\name{cholesky_factor}
\alias{cholesky_factor}
\title{Lower Cholesky factor}
\description{
  Returns the lower-triangular Cholesky factor \eqn{L} of a symmetric
  positive definite matrix, \eqn{L L^T = a}{L t(L) = a}, as a full matrix
  whose entries above the diagonal are zero, with the compiled routine
  \code{cholesky} (LAPACK's \code{dpotrf}), the factorisation the sampler
  applies to its proposal covariance matrices.
}
\usage{
cholesky_factor(a)
}
\arguments{
  \item{a}{a square numeric matrix of finite values. Only its lower
    triangle, diagonal included, is used; its strict upper triangle is
    ignored, so \code{a} is taken to be symmetric.}
}
\details{
  The compiled routine reports no status. When \code{a} is not positive
  definite, LAPACK stops at the first leading minor that is not positive
  and leaves a diagonal entry that is not positive there; the wrapper
  detects it and raises an error naming the order of that minor. A
  \eqn{0 \times 0}{0 x 0} matrix gives a \eqn{0 \times 0}{0 x 0} result.

  Note that \code{\link{chol}} returns the upper factor, the transpose of
  this one.
}
\value{A lower-triangular numeric matrix of the size of \code{a}.}
\seealso{\code{\link{matrix_inverse}}, \code{\link{sample_covariance}}}
\examples{
a <- rbind(c(4, 2), c(2, 3))
l <- cholesky_factor(a)
l                 # rows (2, 0) and (1, sqrt(2))
l \%*\% t(l)        # a
try(cholesky_factor(rbind(c(1, 2), c(2, 1))))   # not positive definite
}
\keyword{algebra}
