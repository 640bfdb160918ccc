// Common services: the one process lock, allocation under it, and the
// internal-error trap.
#pragma once

#include <cstdint>

// Takes the process lock, waiting without limit. Recursive per thread.
void CSLockIt();

// Releases one level of the process lock. A release by a thread that does
// not hold it is a defect and stops the process through the trap.
void CSUnlockIt();

// A block of at least `size` bytes (a distinct block also for 0), or nullptr
// when the system has no memory. Allocated under the process lock.
void *CSGetMem(std::uint32_t size);

// Frees a block from CSGetMem. A pointer that CSGetMem did not hand out
// stops the process through the trap; nullptr is ignored.
void CSFreeMem(void *block);

// The internal-error trap: writes "cstrap line %d file %s (%s) value %d\n"
// to the trap file (cstrap.txt in the per-user state directory) and ends the
// process as a debugger break would. Use it through CS_TRAP.
[[noreturn]] void CSTrap(int line, const char *file, const char *buildStamp, int value);

// Stops through the trap, naming the line, the source file and its build
// time stamp.
#define CS_TRAP(value) CSTrap(__LINE__, __FILE__, __DATE__ " " __TIME__, (value))

// Path of the trap file, empty when the state directory cannot be made.
const char *CSTrapFileName();
