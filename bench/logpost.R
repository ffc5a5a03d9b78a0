# Time of one log-posterior evaluation, and per Cox record.
#   R_LIBS=<library> Rscript bench/logpost.R      (from the package root)
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))
cat(sprintf("%10s %10s %14s %16s\n", "subjects", "cox recs", "ms / eval",
            "ns / cox record"))
for (n in c(1000L, 10000L, 100000L)) {
  d <- bench_data(n)
  t <- time_logpost(d)
  cat(sprintf("%10d %10d %14.4f %16.2f\n", n, d$number_of_record_cox,
              t * 1e3, t / d$number_of_record_cox * 1e9))
}
