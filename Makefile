# make demo   install what is missing, build, run the example and `ctlio slots`
#             on the demo virtual rack
# make test   install what is missing, build the x86-64, 32-bit and sanitizer
#             builds and run every test in each
# make build  the x86-64 build only

JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

# Debian packages the build and the tests need.
PACKAGES := cmake make g++ gcc-multilib g++-multilib binutils pkg-config \
            googletest libgtest-dev libcli11-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-x64 build-x86 build-asan test test-x64 test-x86 test-asan demo clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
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
	cd build/x64 && ctest -j $(JOBS) --output-on-failure
test-x86: build-x86
	cd build/x86 && ctest -j $(JOBS) --output-on-failure
test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j $(JOBS) --output-on-failure
test: test-x64 test-x86 test-asan
	@echo "All three builds (x86-64, 32-bit x86, ASan+UBSan) passed their tests."

demo: build-x64
	@echo "== The example program on the demo rack (sim/racks/demo.rack):"
	build/x64/bin/ctlio-sim sim/racks/demo.rack -- build/x64/bin/list_modules
	@echo
	@echo "== ctlio slots on the same rack:"
	build/x64/bin/ctlio-sim sim/racks/demo.rack -- build/x64/bin/ctlio slots

clean:
	rm -rf build
