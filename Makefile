# The two commands of the README. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 30
JOBS       ?= $(shell nproc)

.PHONY: deps configure build test test-unit test-asan test-tsan test-fuzz run clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test-unit: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The pure libraries again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -L pure

# The tests that run threads against each other, under ThreadSanitizer.
TSAN_TESTS = platform_window_test platform_threads_test playback_engine_threads_test catalogue_disk_threads_test \
             catalogue_fragment_buffer_threads_test catalogue_disk_worker_threads_test \
             catalogue_udp_receiver_threads_test platform_udp_test platform_device_change_test \
             catalogue_arhive_disk_threads_test platform_qt_backend_threads_test \
             catalogue_drive_removal_test veltro_views_threads_test platform_wave_out_test platform_wave_in_test wrenna_capture_test \
             brisca_sound_end_to_end_test \
             wrenna_play_test wrenna_library_test wrenna_usb_capture_test wrenna_usb_library_test \
             wrenna_board_test platform_device_io_test
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	for t in $(TSAN_TESTS); do QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/bin/$$t || exit 1; done

# Every file and database reader under libFuzzer (clang), a bounded time each.
test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

test: test-unit test-asan test-tsan test-fuzz

run: build
	scripts/run-player $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
