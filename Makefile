# Set-up, build and test entry points. Everything the build needs is installed by
# scripts/install-deps first, so these work on a fresh Debian machine.
BUILD ?= build
SANITIZE ?= OFF
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DVORLANE_SANITIZE=$(SANITIZE) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-vorlane $(BUILD)/vorlane $(URL)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan
