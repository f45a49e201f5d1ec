# Set-up, build and test entry points. Everything the build needs is installed by
# scripts/install-deps first, so these work on a fresh Debian machine.
BUILD ?= build
SANITIZE ?= OFF
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test coverage faults bench clean install uninstall

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DVORLANE_SANITIZE=$(SANITIZE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-vorlane $(BUILD)/vorlane $(URL)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests built with gcc's coverage counts in build-coverage, then the line
# coverage of each folder of src/. The figures are printed even when a test
# fails; the target fails with it.
coverage: deps
	cmake -S . -B build-coverage -DVORLANE_COVERAGE=ON -DVORLANE_BENCH=OFF >/dev/null
	cmake --build build-coverage -j $(JOBS)
	find build-coverage -name '*.gcda' -delete
	cd build-coverage && ctest -j $(JOBS) --output-on-failure; status=$$?; \
	  cd .. && scripts/coverage-report build-coverage && exit $$status

# The fault run: the fault-injection build (VORLANE_FAULTS, with the
# sanitizers) in build-faults, then the main kinds of page loaded while the
# nth allocation or the nth stream request fails, for every n
# (tests/fault_run.cpp); leaks are looked for at the end of each load.
faults: deps
	cmake -S . -B build-faults -DVORLANE_FAULTS=ON -DVORLANE_SANITIZE=ON -DVORLANE_BENCH=OFF >/dev/null
	cmake --build build-faults -j $(JOBS) --target fault_run
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  VORLANE_FAULT_JOBS=$(JOBS) scripts/with-xvfb build-faults/fault_run

# Installs under $(DESTDIR)$(PREFIX). What went where is listed (without
# DESTDIR) in $(BUILD)/install_manifest.txt, which uninstall reads; give it
# the same DESTDIR.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  echo "Removing: $(DESTDIR)$$f"; rm -f -- "$(DESTDIR)$$f" || exit 1; \
	done < $(BUILD)/install_manifest.txt
	@rm -f $(BUILD)/install_manifest.txt

clean:
	rm -rf build build-asan build-coverage build-faults
