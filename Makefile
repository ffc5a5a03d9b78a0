# The README's commands, and the checks that go beyond the test suite.
.PHONY: demo test check deps clean sanitize valgrind fuzz fuzz-long endurance \
  frontend-fuzz ci-hardening blas-check

demo:
	bash tools/main.sh

test:
	bash tools/test.sh

check:
	bash tools/check.sh

deps:
	bash tools/install-deps.sh

# Hardening: the suite under ASan + UBSan; under valgrind (slow, not in
# CI); the libFuzzer harnesses for FUZZ_SECONDS per target (fuzz-long: an
# hour each unless FUZZ_SECONDS says otherwise); memory over many calls and
# stopped chains; mutated inputs through cure_mcmc(); the adaptive draws
# from a -march=native build and under OpenBLAS; what CI runs.
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 3600

sanitize:
	bash tools/sanitize.sh

valgrind:
	bash tools/valgrind.sh

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/fuzz.sh

fuzz-long:
	FUZZ_SECONDS=$(FUZZ_LONG_SECONDS) bash tools/fuzz.sh

endurance: deps
	lib=$$(bash tools/dev-install.sh endurance) && R_LIBS=$$lib Rscript tools/endurance.R

frontend-fuzz: deps
	lib=$$(bash tools/dev-install.sh frontend-fuzz) && R_LIBS=$$lib Rscript tools/frontend-fuzz.R

ci-hardening:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/ci-hardening.sh

blas-check:
	bash tools/blas-check.sh

clean:
	rm -rf check src/*.o src/*.so
