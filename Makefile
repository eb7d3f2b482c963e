# Thin wrapper: dependencies, then CMake + Ninja.
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS := $(shell nproc)

.PHONY: all deps test asan asan-test clean

all: deps
	@test -f out/build.ninja || cmake -S . -B out $(CMAKE_FLAGS)
	cmake --build out

deps:
	@tools/install-deps.sh

test: all
	ctest --test-dir out --output-on-failure -j$(JOBS)

asan: deps
	@test -f out-asan/build.ninja || cmake -S . -B out-asan $(CMAKE_FLAGS) -DVORN_SANITIZE=ON
	cmake --build out-asan

asan-test: asan
	ctest --test-dir out-asan --output-on-failure -j$(JOBS)

clean:
	rm -rf out out-asan
