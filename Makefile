# The README's commands. `make demo` installs what is missing and runs the
# bundled example; `make test` installs what is missing and runs every test.
R ?= R
RSCRIPT ?= Rscript

.PHONY: deps install demo test check clean

deps:
	bash tools/install-deps.sh

install: deps
	$(R) CMD INSTALL --no-multiarch . >/dev/null

demo: install
	$(RSCRIPT) inst/demo/main.R

test: install
	$(RSCRIPT) tools/run-tests.R

check: deps
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build .. >/dev/null && \
	  _R_CHECK_FORCE_SUGGESTS_=true $(R) CMD check --no-manual curesampler_*.tar.gz

clean:
	rm -rf check src/*.o src/*.so
