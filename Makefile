# The two set-up commands: `make run` and `make test`. Both install what is
# needed from Debian's packages first (scripts/install-deps, idempotent).
BUILD      ?= build
TEST_BUILD ?= build-test
PACKAGE_BUILD ?= build-package
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test build build-test deps package bench fuzz clean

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

# The Debian package brixa-backup_<version>_amd64.deb, in $(PACKAGE_BUILD).
# BRIXA_PASSWORDC_KEY and BRIXA_REVISION, given on the command line or in
# the environment, are passed to its build.
package: deps
	BRIXA_PASSWORDC_KEY='$(BRIXA_PASSWORDC_KEY)' BRIXA_REVISION='$(BRIXA_REVISION)' \
	  scripts/make-package $(PACKAGE_BUILD)

bench: deps
	scripts/run-bench
	scripts/run-bench-restore

fuzz: deps
	scripts/run-fuzz long

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PACKAGE_BUILD) build-bench build-fuzz
