# The two commands of the README. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 30
JOBS       ?= $(shell nproc)
# Each phase's time, printed at the end of `make test`.
PHASE_TIMES ?= $(BUILD)/phase-times.txt
PHASE = scripts/phase $(PHASE_TIMES)
CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

.PHONY: deps build test test-all test-unit test-asan test-tsan test-fuzz run clean

deps:
	@$(PHASE) install-deps scripts/install-deps

build: deps
	@$(PHASE) build sh -c 'cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  && cmake --build $(BUILD) -j $(JOBS)'

test-unit: build
	@$(PHASE) unit-tests sh -c 'cd $(BUILD) && $(CTEST)'

# The pure libraries' tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; the tree builds only those tests.
test-asan: deps
	@$(PHASE) asan-build sh -c 'cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON \
	  && cmake --build $(ASAN_BUILD) -j $(JOBS) --target pure_tests'
	@$(PHASE) asan-tests sh -c 'cd $(ASAN_BUILD) && $(CTEST) -L pure'

# The tests that run threads against each other, under ThreadSanitizer.
test-tsan: deps
	@$(PHASE) tsan-build sh -c 'cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON \
	  && cmake --build $(TSAN_BUILD) -j $(JOBS) --target threads_tests'
	@$(PHASE) tsan-tests sh -c 'cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L threads'

# Every file and database reader under libFuzzer (clang), a bounded time each.
test-fuzz: deps
	@$(PHASE) fuzz-build sh -c 'CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
	  && cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers'
	@$(PHASE) fuzz-runs scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

test-all: test-unit test-asan test-tsan test-fuzz

# The phase times are printed whether the run passed or not.
test:
	@rm -f $(PHASE_TIMES)
	@$(MAKE) --no-print-directory test-all; status=$$?; scripts/phase-report $(PHASE_TIMES); exit $$status

# Only what the player needs: the program, the libraries it loads by file
# name and archive-gen for the demo disk.
run: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target player_runtime
	scripts/run-player $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
