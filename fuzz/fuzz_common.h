// What the fuzz targets share: the engine's one-time start-up and a scratch
// file for the targets that read files.
#pragma once

#include <cstddef>
#include <cstdint>

// Every target checks the position record with the engine's CheckPosition
// after each input (and more often where it is cheap).

// InitAllVar and the start position, once per process; the engine's move
// and status output goes to /dev/null so that it does not slow the runs.
void StartEngineOnce();

// Every search of an input ends at its first clock check, 4096 nodes,
// whatever budget the input's clock commands gave it, so that one input
// stays fast.
void CutSearchesShort();

// Each input starts on one thread with the default hash tables, and no
// line of it may ask for more than a few threads or megabytes: a fuzzer
// would soon find sizes that exhaust the machine, which tell nothing about
// the code. A line that asks for more is left out.
constexpr int FUZZ_MAX_THREADS = 4;
constexpr int FUZZ_MAX_HASH_MEGABYTES = 64;
void ResetSearchSizes();
bool AsksForTooMuch(const char* line);

// Writes the bytes to this process's scratch file and returns its path.
const char* WriteScratchFile(const uint8_t* data, size_t size);

// A second scratch path for files the engine writes (never a device: the
// learn file is saved by writing PATH.new and renaming it over PATH).
const char* OutputScratchPath();
