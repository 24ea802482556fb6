#pragma once

// What every fuzz target shares: the entry points libFuzzer calls, the inputs each target starts from,
// and a check that ends the process loudly (a fuzzer finding) when an invariant breaks.

#include "fuzz/FuzzInputs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace sw::fuzzing
{
// Defined by each target: its seeds and regression inputs.
std::vector<fuzzinputs::Input> inputs();

// Aborts with `what` when `condition` is false.
void require(bool condition, const char* what);

// Writes every input of inputs() as a file into `folder` (created when missing); false on failure.
bool writeCorpus(const char* folder);

// Registers `ending` to run at shutdown(), newest first, while the framework is still up: a target's
// long-lived objects that own timers or threads end there.
void atEnd(std::function<void()> ending);

// Ends the run: the atEnd() calls, then the framework's shutdown (its timer thread stops, its message
// manager goes) while every static they use still lives. The plain runner calls it before it returns;
// under libFuzzer the process ends by exit() without it.
void shutdown();
} // namespace sw::fuzzing
