# The two set-up commands: `make run` and `make test`. Both install what is
# needed from Debian's packages first (scripts/install-deps, idempotent).
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test build build-test deps bench fuzz clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DBRIXA_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/make-sample $(BUILD)
	cd $(BUILD) && ./BrixaBackup -v

build-test: deps
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBRIXA_SANITIZE=ON -DBRIXA_TESTS=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	scripts/run-tests $(TEST_BUILD)

bench: deps
	scripts/run-bench

fuzz: deps
	scripts/run-fuzz long

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench build-fuzz
