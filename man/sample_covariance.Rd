\name{sample_covariance}
\alias{sample_covariance}
\title{Sample covariance of the rows of a matrix}
\description{
  Computes the sample covariance matrix of the rows of \code{d}, each row
  one variable and each column one observation, with the compiled routine
  \code{covariance}. Given stored draws with one parameter per row and one
  draw per column, the result has the form of the sampler's proposal
  covariance matrices.
}
\usage{
sample_covariance(d)
}
\arguments{
  \item{d}{a numeric matrix of finite values with at least two columns, or
    a numeric vector taken as a single variable (one row).}
}
\details{
  The two-pass estimator: the row means are found first, then the centred
  cross-products are added one observation at a time, and the sum is
  divided by \code{ncol(d) - 1}. The result is exactly symmetric. Note the
  orientation: this is \code{cov(t(d))}, not \code{cov(d)}. A matrix with
  no rows gives a \eqn{0 \times 0}{0 x 0} result.
}
\value{A \code{nrow(d)} x \code{nrow(d)} numeric matrix.}
\seealso{\code{\link{cov}}, \code{\link{cholesky_factor}}}
\examples{
d <- rbind(c(1, 3), c(2, 6))
sample_covariance(d)            # rows (2, 4) and (4, 8)
x <- matrix(rnorm(300), 3, 100)
dim(sample_covariance(x))       # 3 x 3
}
\keyword{multivariate}
