\name{penalty_matrix}
\alias{penalty_matrix}
\title{Difference penalty matrix}
\description{
  Builds the penalty matrix \eqn{P = D^T D}{P = t(D) D}, where \eqn{D} takes
  the differences of the given order between neighbouring spline
  coefficients, with the compiled routine \code{penmat}. The quadratic form
  of a coefficient vector in \eqn{P} is the sum of its squared differences;
  the sampler reads such a matrix as \code{penalty_bd}.
}
\usage{
penalty_matrix(nknots, degree = 3, order = 2)
}
\arguments{
  \item{nknots}{a whole number of at least 0.}
  \item{degree}{the degree of the splines, a whole number of at least 0.}
  \item{order}{the order of the differences, a whole number of at least 1.}
}
\details{
  Only the sum \code{n = nknots + degree}, the number of coefficients,
  matters; it must be at least 1. For the basis of
  \code{\link{bspline_basis}} with \code{ndx} intervals, \code{n} is
  \code{ndx + 3}, so \code{penalty_matrix(ndx)} fits it. Each row of
  \eqn{D} holds the signed binomial coefficients of \code{order}
  (see \code{\link{binomial_row}}) with leading entry +1.

  The result is symmetric, banded with half-width \code{order}, has rows
  summing to 0 and rank \code{n - order}; its entries are whole numbers,
  exact for every \code{order} up to 28. With \code{order >= n} it is the
  zero matrix.
}
\value{An \code{n} x \code{n} numeric matrix.}
\seealso{\code{\link{binomial_row}}, \code{\link{bspline_basis}}}
\examples{
penalty_matrix(2)                        # n = 5, second differences
penalty_matrix(1, degree = 3, order = 1)
identical(penalty_matrix(2, 3, 2), penalty_matrix(4, 1, 2))
}
\keyword{smooth}
