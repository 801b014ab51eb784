# Entry points for a newcomer. Every target installs what it needs first.
.PHONY: deps run test build bench fuzz test-asan test-tsan format package package-test clean

JOBS ?= $(shell nproc)
# WebEngine refuses to start as root with its sandbox on.
ifeq ($(shell id -u),0)
export QTWEBENGINE_DISABLE_SANDBOX := 1
endif

deps:
	scripts/install-deps

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Builds against the bundled demo portal, starts it, runs the program, stops the portal.
run: deps
	cmake --preset demo
	cmake --build --preset demo -j $(JOBS)
	scripts/run-demo build/demo

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset dev -j $(JOBS)

# The .deb of the release preset: only the program is built for it (the
# install step does not build the benchmarks and tools first).
package: deps
	cmake --preset release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build --preset release --target zivazedo-filemanager -j $(JOBS)
	cd build/release && cpack -G DEB

# Builds the .deb and checks it unpacked into a fresh directory tree.
package-test: deps
	tests/packaging/check-deb.sh build/release

# Release build of the benchmarks, then each one next to its peer (loopback
# only, every run time-limited); prints one summary table, also kept in
# $(BENCH_DIR)/bench-summary.md.
BENCH_DIR ?= build/perf-release
BENCH_TARGETS := zivazedo-post bench_multipart bench_preview bench_document_wait \
	bench_startup_form bench_startup_plain bench_login bench_upload_memory
bench: deps
	cmake --preset release -B $(BENCH_DIR) -DZIVAZEDO_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target $(BENCH_TARGETS)
	QT_QPA_PLATFORM=offscreen timeout 1800 /usr/bin/python3 bench/run-benchmarks.py \
		$(BENCH_DIR) --out $(BENCH_DIR)/bench-summary.md

# Every fuzz target for FUZZ_SECONDS each; fails on any crash.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

# The whole suite under ASan (leak checking on) and UBSan. The web engine
# deletes some objects through the wrong type in its own code, so the test
# files that load it run with that one check off; leaks inside the engine
# and fontconfig are suppressed (tests/sanitizers/).
ASAN_ENV = LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen
WEBENGINE_LABELS = $(shell cat tests/sanitizers/webengine-labels)
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	$(ASAN_ENV) ASAN_OPTIONS=detect_leaks=1 \
	ctest --preset asan -j $(JOBS) -LE '$(WEBENGINE_LABELS)|^e2e$$'
	$(ASAN_ENV) ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0 \
	ctest --preset asan -j $(JOBS) -L '$(WEBENGINE_LABELS)'

# The networking and the upload worker under TSan. The exit tests start the
# program in a child process, which TSan refuses after a threaded fork unless
# die_after_fork is off.
TSAN_LABELS ?= ^net_|^tools_post_|^app_upload
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/tsan.supp:halt_on_error=1:die_after_fork=0 \
	QT_QPA_PLATFORM=offscreen ctest --preset tsan -j $(JOBS) -L '$(TSAN_LABELS)'

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
