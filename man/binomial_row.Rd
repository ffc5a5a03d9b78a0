\name{binomial_row}
\alias{binomial_row}
\title{Row of Pascal's triangle}
\description{
  Returns the binomial coefficients \code{choose(order, 0:order)} built by
  additions, with the compiled routine \code{coefbin}, from which the rows
  of the difference matrix of \code{\link{penalty_matrix}} are made.
}
\usage{
binomial_row(order)
}
\arguments{
  \item{order}{the row wanted, a whole number of at least 1.}
}
\details{
  The values are whole numbers, exact while they stay below \eqn{2^{53}},
  which holds for every \code{order} up to 56.
}
\value{A numeric vector of length \code{order + 1}.}
\seealso{\code{\link{penalty_matrix}}}
\examples{
binomial_row(4)   # 1 4 6 4 1
}
\keyword{arith}
