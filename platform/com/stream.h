// Byte streams between components (quotes travel as a stream of their binary form), and the
// memory stream that implements one over a growable buffer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/unknown.h"

namespace platform::com {

enum class SeekOrigin : std::uint8_t { kBegin = 0, kCurrent = 1, kEnd = 2 };

struct IStream : IUnknown {
  static constexpr Guid kIid = guid("{0000000C-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // Reads up to `size` bytes from the position; *read (optional) gets the count (0 at the end).
  virtual HRESULT Read(void* data, std::uint32_t size, std::uint32_t* read) = 0;
  // Writes at the position, growing the stream as needed.
  virtual HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* written) = 0;
  // Moves the position; a position before the start is E_INVALIDARG.
  virtual HRESULT Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* newPosition) = 0;
  // Sets the length (cut or zero-filled).
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT GetSize(std::uint64_t* size) = 0;
};

// A new empty memory stream (its memory is freed with the stream).
ComPtr<IStream> createMemoryStream();
// The whole content of a stream, read from the start; the position ends at the end.
HRESULT readAll(IStream* stream, std::string* out);

}  // namespace platform::com
