# The README's commands, and the checks that go beyond the test suite.
.PHONY: demo test check deps clean

demo:
	bash tools/main.sh

test:
	bash tools/test.sh

check:
	bash tools/check.sh

deps:
	bash tools/install-deps.sh

clean:
	rm -rf check src/*.o src/*.so
