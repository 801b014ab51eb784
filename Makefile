# Entry points for a newcomer. Every target installs what it needs first.
.PHONY: deps run test build bench fuzz format package package-test clean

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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
