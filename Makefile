# make demo   install what the demo needs, build the tools, the simulator and
#             the example (build/demo), run them on the demo virtual rack and
#             print the PATH line for the README's commands
# make test   install what is missing, build the x86-64, 32-bit and sanitizer
#             builds and run every test in each
# make build  the x86-64 build only
# make fuzz   build the fuzz targets (clang), replay their committed corpus
#             and fuzz each for a short bounded time (part of make test)
# make bench  build and run the benchmarks (not part of make test)

SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

# Debian packages the build and the tests need.
PACKAGES := cmake make g++ gcc-multilib g++-multilib binutils pkg-config \
            googletest libgtest-dev libcli11-dev clang-14 libclang-rt-14-dev \
            libmodbus-dev mbpoll socat python3-pymodbus python3-serial \
            doxygen python3-cffi python3-pytest python3-venv

# What the demo alone needs to build.
DEMO_PACKAGES := cmake make g++ pkg-config libcli11-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: docs all deps demo-deps build build-x64 build-x86 build-asan test test-x64 test-x86 test-asan demo clean fuzz bench

all: build

deps demo-deps: WANTED = $(if $(filter demo-deps,$@),$(DEMO_PACKAGES),$(PACKAGES))
deps demo-deps:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build/x64/Makefile:
	cmake -S . -B build/x64 -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
build/x86/Makefile:
	cmake -S . -B build/x86 -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCTLIO_M32=ON
build/asan/Makefile:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCTLIO_SANITIZE=ON

build-x64: deps build/x64/Makefile
	cmake --build build/x64 -j $(JOBS)
build-x86: deps build/x86/Makefile
	cmake --build build/x86 -j $(JOBS)
build-asan: deps build/asan/Makefile
	cmake --build build/asan -j $(JOBS)
build: build-x64

test-x64: build-x64
	cd build/x64 && ctest -j $(JOBS) --output-on-failure | tee ctest.out
test-x86: build-x86
	cd build/x86 && ctest -j $(JOBS) --output-on-failure | tee ctest.out
test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure | tee ctest.out
test: test-x64 test-x86 test-asan fuzz
	@echo "All three builds (x86-64, 32-bit x86, ASan+UBSan) passed their tests; the fuzz targets ran clean."
	@out="build/x64/ctest.out build/x86/ctest.out build/asan/ctest.out"; \
	  passed=$$(cat $$out | grep -cE 'Test +#[0-9]+: .* Passed'); \
	  failed=$$(cat $$out | grep -cE '\*\*\*(Failed|Timeout|Exception)' || true); \
	  skipped=$$(cat $$out | grep -cE '\*\*\*Not Run' || true); \
	  echo "ctest, three builds:"; echo "$$passed passed, $$failed failed, $$skipped skipped"

# Every fuzz target has its committed corpus under fuzz/corpus/<target>.
FUZZ_TARGETS := $(sort $(notdir $(wildcard fuzz/corpus/fuzz_*)))
FUZZ_SECONDS ?= 15
# Configured every time: asking for a target by name does not regenerate a
# stale build tree.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCTLIO_FUZZ=ON -DCTLIO_BUILD_TESTS=OFF > /dev/null
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  echo "== $$t: corpus replay"; \
	  build/fuzz/bin/$$t -runs=0 -close_fd_mask=1 fuzz/corpus/$$t; \
	  echo "== $$t: fuzzing for $(FUZZ_SECONDS) s"; \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/artifacts; \
	  build/fuzz/bin/$$t -max_total_time=$(FUZZ_SECONDS) -runs=5000000 -close_fd_mask=1 \
	    -artifact_prefix=build/fuzz/artifacts/ build/fuzz/corpus/$$t fuzz/corpus/$$t; \
	done

# The reference manual from the public headers: HTML and man3 pages.
docs: deps build/x64/Makefile
	cmake --build build/x64 --target docs
	@echo "Reference manual: build/x64/docs/html/index.html; man pages: build/x64/docs/man/man3"

BENCH_TARGETS := serial_bench modbus_bench counter_bench stepper_bench fifo_ai_bench
bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DCTLIO_BENCH=ON -DCTLIO_BUILD_TESTS=OFF > /dev/null
	cmake --build build/bench -j $(JOBS) --target $(BENCH_TARGETS)
	@set -e; for b in $(BENCH_TARGETS); do echo "== $$b"; build/bench/bin/$$b; done

DEMO_TARGETS := ctlio_tool ctlio_sim_launcher ctlio_sim list_modules
demo: demo-deps
	cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCTLIO_BUILD_TESTS=OFF > /dev/null
	cmake --build build/demo -j $(JOBS) --target $(DEMO_TARGETS)
	@echo "== The example program on the demo rack (sim/racks/demo.rack):"
	build/demo/bin/ctlio-sim sim/racks/demo.rack -- build/demo/bin/list_modules
	@echo
	@echo "== ctlio slots on the same rack:"
	build/demo/bin/ctlio-sim sim/racks/demo.rack -- build/demo/bin/ctlio slots
	@echo
	@echo "== To run the README's commands as written, put the tools on your PATH:"
	@echo "export PATH=\"$(CURDIR)/build/demo/bin:\$$PATH\""

clean:
	rm -rf build
