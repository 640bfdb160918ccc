// The message in hand: the one record that carries a message from where it
// is made (MQGET, the line reader, a load or hex file, the test generator)
// to where it goes (MQPUT, the unload file, the display). Every step of the
// transfer takes it as a parameter; nothing on that path reads it from a
// global.
#pragma once

#include <cstddef>
#include <span>

#include "mq/mqi.h"

struct Message {
  std::span<unsigned char> Buffer;  // the one message buffer (a run buffer); only grows
  std::size_t Length = 0;           // bytes of the message at the start of Buffer
  MQMD Md = MQMD_DEFAULT;           // its descriptor; a call's output fields stay for the next call
  MQHMSG Handle = MQHM_NONE;        // the message handle holding its properties (-da), or none

  // The message's bytes.
  std::span<unsigned char> Bytes() const { return Buffer.first(Length); }
};

// The run's message: the buffer allocated at start-up, the fixed message of
// -M, -F and -X, and the descriptor that the context options fill. Only the
// driver, the option handlers and the entry of the transfer phase reach it
// here; the transfer hands it on as a parameter.
Message &RunMessage();

// Frees the buffer and makes the run's message new (tests run many command
// lines in one process).
void ResetRunMessage();

// The size of the message buffer at start-up, and the least a fixed message
// (-M) makes it.
inline constexpr std::size_t kStartBufferSize = 2048;

// Replaces the message's buffer with one of `size` bytes, zero filled (the
// message's bytes kept when `keepContents`); the length is cut to the new
// size. On failure writes the banner and "Failed to allocate %ld bytes\n", sets the
// run's Reason to MQRC_STORAGE_NOT_AVAILABLE and returns false; the buffer is
// then unchanged. At verbose level 2 the allocation and the free are traced.
bool ResizeMessageBuffer(Message &message, std::size_t size, bool keepContents);

// A run buffer (message buffer, option texts, file contents): `size` bytes
// with the size kept in a 4-byte prefix in front of the data, allocated
// through CSGetMem; "Allocating %ld bytes\n" at verbose level 2. nullptr when
// there is no memory (or the size does not fit the prefix); the caller
// reports it.
unsigned char *AllocRunBuffer(std::size_t size);

// Frees a run buffer ("Freeing %ld bytes\n" at verbose level 2); nullptr is
// ignored.
void FreeRunBuffer(unsigned char *buffer);

// The size kept in front of a run buffer.
std::size_t RunBufferSize(const unsigned char *buffer);
