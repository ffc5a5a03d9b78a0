\name{bspline_basis}
\alias{bspline_basis}
\title{Cubic B-spline basis on equally spaced knots}
\description{
  Evaluates every cubic B-spline of the equally spaced knot sequence laid
  over \code{[xl, xr]} cut into \code{ndx} equal intervals, at the points
  \code{x}, with the compiled routine \code{cubicbsplines}. The result has
  one row per point and one column per spline coefficient, the form of the
  sampler's basis arrays \code{sb_bd} and \code{sbm_bd}.
}
\usage{
bspline_basis(x, xl, xr, ndx)
}
\arguments{
  \item{x}{numeric vector of points. \code{NA} and \code{NaN} points give a
    row of zeros; infinite points are refused.}
  \item{xl, xr}{single finite numbers, the ends of the interval, with
    \code{xr > xl}.}
  \item{ndx}{the number of equal intervals, a whole number of at least 1.}
}
\details{
  The knot spacing is \code{dx = (xr - xl) / ndx}; the \code{ndx + 7} knots
  start at \code{xl - 3 * dx} and are accumulated by repeated addition of
  \code{dx}, so they can differ from \code{xl + (k - 4) * dx} in the last
  bits, and points are classified against the accumulated values. Spline
  \code{j} lives on knots \code{j} to \code{j + 4} and is evaluated with the
  five truncated cubic powers of those knots; an entry whose magnitude is
  below \code{1e-10} taken in single precision
  (\code{1.000000013351432e-10}) is stored as zero, which clears most of the
  rounding residues left by splines whose support lies below the point.

  Inside \code{[xl, xr]} each row sums to 1 up to rounding and has at most
  four non-zero entries. A point above \code{xr} still gets values from the
  splines whose support reaches it.
}
\value{
  A \code{length(x)} x \code{(ndx + 3)} numeric matrix whose entry
  \code{[i, j]} is spline \code{j} at \code{x[i]}.
}
\seealso{\code{\link{grid_seq}} for an equally spaced grid,
  \code{\link{penalty_matrix}} for the matching difference penalty.}
\examples{
b <- bspline_basis(c(0, 0.25, 0.5, 1), xl = 0, xr = 1, ndx = 4)
dim(b)       # 4 points x 7 splines
rowSums(b)   # 1 up to rounding
bspline_basis(0, 0, 1, 1)   # 1/6, 4/6, 1/6, 0
}
\keyword{smooth}
