library(testthat)
library(curesampler)

test_check("curesampler")
