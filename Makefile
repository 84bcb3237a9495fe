# For match runners and distributed testers that build an engine with make:
#   make -j EXE=PATH [CXX=COMPILER]
# builds the engine (the x86-64-v3 build) over the CMake build and copies it
# to PATH. The CMake commands of the README stay the way to build and test.

EXE ?= vintrel
BUILD_DIR ?= build-make-$(notdir $(CXX))

.PHONY: all clean
all:
	cmake -S . -B "$(BUILD_DIR)" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_CXX_COMPILER="$(CXX)" -DVINTREL_TESTS=OFF
	$(MAKE) -C "$(BUILD_DIR)" engine
	cp "$(BUILD_DIR)/engine" "$(EXE)"

clean:
	rm -rf "$(BUILD_DIR)"
