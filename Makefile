# Thin wrapper around CMake for the everyday commands.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test terminal-test demo bench clean sanitize windows windows-test package \
	windows-package hw-test lint

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The Python test scripts import their harness (tests/harness) from tests/.
# A script's exit code 77 says some of its tests were skipped (each shown)
# and none failed: a pass, unless CNCSEND_NO_SKIPS (CI) asks for every test.
PYTHON_TESTS = CNCSEND_BUILD_DIR=$(abspath $(BUILD)) PYTHONDONTWRITEBYTECODE=1 \
	PYTHONPATH=$(CURDIR)/tests python3
SKIPS_PASS = status=$$?; [ $$status -ne 77 ] || [ -n "$$CNCSEND_NO_SKIPS" ] || status=0; \
	exit $$status

# Every test; then the skipped ones (a tool the machine lacks) and their count.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit Testing/junit.xml; \
	status=$$?; python3 $(CURDIR)/tests/report_skips.py Testing/junit.xml || status=1; \
	exit $$status

# clang-format, shellcheck and pyflakes3 on every file git tracks (tools/lint).
lint:
	tools/lint

# cncsend's keys and screen in real terminal emulators (xterm, urxvt, st,
# PuTTY's pterm, and tmux and GNU screen inside xterm) on a private X
# display (Xvfb), with real key events (xdotool). See
# tests/terminals/run_matrix.py.
terminal-test: build
	$(PYTHON_TESTS) tests/terminals/run_matrix.py; $(SKIPS_PASS)

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build-asan -DCNCSEND_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L unit

# A real transfer of the demo job to the simulated controller at 9600 baud,
# then what came of it (tools/demo/demo.py). The build's output goes to a
# file: the demo's first line on the screen says what to type.
demo:
	@mkdir -p $(BUILD)
	@echo "Building cncsend and cncsim (the compiler's output: $(BUILD)/demo-build.log)"
	@$(MAKE) --no-print-directory build >$(BUILD)/demo-build.log 2>&1 || \
		{ tail -n 30 $(BUILD)/demo-build.log; exit 1; }
	@python3 tools/demo/demo.py $(BUILD)

# cncsend beside a minimal reference sender (and pyserial when installed),
# fast and paced, against cncsim: a table of medians and ratios.
bench: build
	PYTHONPATH=$(CURDIR)/tests python3 bench/senders.py

# Windows, cross-built with MinGW-w64: the 32-bit release (build-win32/
# src/app/cncsend.exe, statically linked, beside the programs that the
# end-to-end scripts drive) and a 64-bit twin with the unit tests.
windows:
	cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
		-DCMAKE_BUILD_TYPE=Release -DCNCSEND_TESTS=OFF -DCNCSEND_E2E_PROGRAMS=ON
	cmake --build build-win32 -j $(JOBS)
	cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build build-win64 -j $(JOBS)

# The Windows build under Wine: the 64-bit twin's unit tests, every
# end-to-end script against both builds (cncsim comes from the Linux build).
windows-test: windows build
	BUILD=$(BUILD) tools/wine/run-tests

# The build on real serial drivers (16550 and FTDI) in a Linux guest under
# QEMU: needs qemu-system-x86 and busybox-static; fetches the kernel package
# once into /var/cache/cncsend-hw (root) or ~/.cache/cncsend-hw.
hw-test: build
	$(PYTHON_TESTS) tests/hw/test_hw.py $(BUILD); $(SKIPS_PASS)

# The Debian package (build-pkg/cncsend_*.deb): a release build for /usr.
package:
	cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCNCSEND_TESTS=OFF \
		-DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-pkg -j $(JOBS)
	cd build-pkg && cpack -G DEB

# The Windows zip (build-win32/cncsend-*-win32.zip) of the 32-bit release.
windows-package: windows
	cd build-win32 && cpack -G ZIP

clean:
	rm -rf $(BUILD) build-asan build-win32 build-win64 build-pkg
