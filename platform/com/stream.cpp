// The memory stream.
#include "platform/com/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace platform::com {

namespace {
// Implements a byte stream over one growable buffer with a single position shared by reads and
// writes, and offers a helper that copies any stream into a string. The position may lie past the
// end after a seek or a shrink: reads there give nothing, while writing data there fills the gap
// with zeros.
class MemoryStream final : public Object<IStream> {
 public:
  HRESULT Read(void* data, std::uint32_t size, std::uint32_t* read) override {
    if (!data && size) return E_POINTER;
    // The comparison keeps the unsigned subtraction from wrapping when the position is past the
    // end. With 10 bytes, position 7 and size 5, this gives 3 and the call returns S_FALSE, which
    // still counts as success.
    std::size_t n = pos_ < buf_.size() ? std::min<std::size_t>(size, buf_.size() - pos_) : 0;
    if (n) std::memcpy(data, buf_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<std::uint32_t>(n);
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* written) override {
    if (!data && size) return E_POINTER;
    if (written) *written = 0;
    try {
      // Growing comes before the copy and the move, so a failed allocation leaves content and
      // position as they were.
      if (pos_ + size > buf_.size()) buf_.resize(pos_ + size);
    } catch (const std::exception&) {  // bad_alloc or length_error
      return E_OUTOFMEMORY;
    }
    if (size) std::memcpy(buf_.data() + pos_, data, size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* newPosition) override {
    std::int64_t base = origin == SeekOrigin::kBegin     ? 0
                        : origin == SeekOrigin::kCurrent ? static_cast<std::int64_t>(pos_)
                                                         : static_cast<std::int64_t>(buf_.size());
    // Both tests run before the position changes. From the end of 10 bytes, offset -3 gives 7,
    // while -11 is refused; the second test avoids signed overflow.
    if ((offset < 0 && base + offset < 0) ||
        (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)) {
      return E_INVALIDARG;
    }
    pos_ = static_cast<std::size_t>(base + offset);
    if (newPosition) *newPosition = pos_;
    return S_OK;
  }
  HRESULT SetSize(std::uint64_t size) override {
    try {
      buf_.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT GetSize(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = buf_.size();
    return S_OK;
  }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
};
}  // namespace

ComPtr<IStream> createMemoryStream() {
  return ComPtr<IStream>(new MemoryStream());
}

HRESULT readAll(IStream* stream, std::string* out) {
  if (!stream || !out) return E_POINTER;
  std::uint64_t size = 0;
  if (HRESULT hr = stream->GetSize(&size); failed(hr)) return hr;
  if (HRESULT hr = stream->Seek(0, SeekOrigin::kBegin, nullptr); failed(hr)) return hr;
  out->assign(static_cast<std::size_t>(size), '\0');
  std::uint32_t read = 0;
  if (HRESULT hr = stream->Read(out->data(), static_cast<std::uint32_t>(size), &read); failed(hr))
    return hr;
  // Keeps only the bytes actually delivered, because a short read returns S_FALSE and passes the
  // failure check.
  out->resize(read);
  return S_OK;
}

}  // namespace platform::com
