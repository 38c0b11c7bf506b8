// SPDX-License-Identifier: MIT
// Turns a byte stream into a sequence of port-table slot calls with arbitrary arguments (NaN,
// infinities, huge and negative numbers, out-of-range indices, NULL pointers), interleaved
// with device faults on the emulated card. Shared by the fuzz target and the regression tests
// that replay what it found.
#ifndef VC7E_FUZZ_SLOTS_DECODER_H
#define VC7E_FUZZ_SLOTS_DECODER_H

#include <cstddef>
#include <cstdint>

// Runs the stream against the library as it stands (the caller decides whether it is
// initialised). Returns the number of slot calls made.
size_t slots_run(const uint8_t *data, size_t size);

#endif
