# Thin entry points over CMake and npm; scripts/bootstrap installs what they need.
BUILD := build
JOBS  := $(shell nproc)

.PHONY: all build run test bench install deb clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/plumo

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target bench

install: build
	cmake --install $(BUILD)

# build/plumo_<version>_<arch>.deb, for `apt install ./build/plumo_…deb`
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
