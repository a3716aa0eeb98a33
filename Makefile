# make run   - install what is missing, build, start the game from its launcher
#              (headless it logs in, enters the town and saves both pictures;
#              with no one to hear it, sound goes to OpenAL's null output),
#              then draw the sample folder and the sample world with ferro-dev
#              (headless) and say where the pictures went
# make test  - install what is missing, build with sanitizers, run every test
# make bench - release build of the benchmarks, a smoke run of every one (a
#              few iterations of each case: any case that errors or measures
#              nothing fails the target), then the full run with our/peer ratios
# make fuzz  - build the libFuzzer targets (clang)
# make fuzz-smoke - build them, run each for FUZZ_SECONDS (60) on its corpus,
#              FUZZ_JOBS (3) at a time, inputs up to 256 KB, 512 MB memory
JOBS ?= $(shell nproc)
# The benchmark programs, listed when the recipe runs (after the build); the
# gateway benchmark's helper server is not one.
BENCH_PROGRAMS = $$(ls build/release/bench/bench_* | grep -v '_server$$')

.PHONY: run test bench fuzz fuzz-smoke deps clean

deps:
	@bash scripts/install-deps.sh

run: deps
	cmake --preset release -DFERRO_BENCH=OFF >/dev/null
	cmake --build --preset release -j $(JOBS)
	$(if $(DISPLAY),,ALSOFT_DRIVERS=null) ./build/release/tools/ferro-launcher
	./build/release/tools/ferro-dev --screenshots screenshots
	env -u DISPLAY ./build/release/tools/ferro-dev view --screenshots screenshots --name ferro-dev-world.png
	@echo "pictures: screenshots/ferro-launcher-login.jpg (the login screen)," \
	      "screenshots/ferro-launcher.jpg (the game at character select)," \
	      "screenshots/ferro-launcher-world.jpg (the game in the town after world entry)," \
	      "screenshots/ferro-launcher-gathering.jpg (the gathering's wait bar)," \
	      "screenshots/ferro-launcher-battle.jpg (the road's battle)," \
	      "screenshots/ferro-dev-<time>.png (the sample folder), screenshots/ferro-dev-world.png (the sample world)"

test: deps
	cmake --preset test >/dev/null
	python3 scripts/relative-unity.py build/test .
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS) || { python3 scripts/test-failures.py \
	    build/test/Testing/Temporary/LastTest.log build/test/Testing/Temporary/LastTestsFailed.log; exit 1; }

bench: deps
	cmake --preset release -DFERRO_BENCH=ON >/dev/null
	cmake --build --preset release -j $(JOBS)
	python3 scripts/bench-ratios.py --smoke $(BENCH_PROGRAMS)
	python3 scripts/bench-ratios.py $(BENCH_PROGRAMS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz-smoke: fuzz
	bash scripts/fuzz-smoke.sh

clean:
	rm -rf build
