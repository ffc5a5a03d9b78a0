// No floating-point contraction in the package's code: a * b + c stays a
// product rounded and then a sum rounded, never one fused multiply-add,
// whatever instruction set the code is compiled for. GCC contracts by
// default wherever the target has FMA (with -march=native on most x86-64
// machines of the last ten years, and on aarch64 always), which changed the
// adaptive draws from the first kept one on; with this, a build with
// -march=native gives the bits of the build as shipped (tools/blas-check.sh
// compares them). A flag in src/Makevars would do the same, but R CMD check
// --as-cran warns of any -f flag there.
//
// Each .cpp file of src/ (and each harness of fuzz/) includes this header
// first, before any other (tools/check.sh checks it). GCC's optimize pragma
// marks every function defined after it, the standard library's and R's
// inline ones included, and GCC inlines no marked function into an unmarked
// one: a function defined before the pragma would lose its inlining. The
// functions that GCC 12 itself writes (implicit constructors, destructors
// and assignments, static initialisers) are left unmarked even so, and
// inline nothing marked: a few vector constructors and destructors called
// out of line, which measured no slower. So GCC gets the pragma only where
// contraction could happen at all, where fused multiply-add is an
// instruction of the target (__FP_FAST_FMA): the build as shipped for
// x86-64, without FMA, compiles to the same code as without this header.
// Clang honours its pragma, which costs it no inlining, unless the build
// asks for -ffp-contract=fast, which overrides pragmas there.
#ifndef CURESAMPLER_FP_CONTRACT_H
#define CURESAMPLER_FP_CONTRACT_H

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__) && defined(__FP_FAST_FMA)
#pragma GCC optimize("fp-contract=off")
#endif

#endif
