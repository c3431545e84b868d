// Counted arrays: zero-based, reference-counted arrays shared by every holder.
//
// Binary form (shared with native callers of Pforez): a block starts with a header, the
// reference count followed by the element count, and the elements follow without gaps. A
// holder keeps the address of element 0; null is the empty array. Both header fields are
// signed, 32 bits wide on Linux and as wide as a pointer in Morvel.dll (an 8-byte header in
// the 32-bit DLL, 16 bytes in the 64-bit one). Lengths never exceed 32 bits.
// Writing an element writes the shared block. Setting the length of a block that has
// several holders copies it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "morvel/export.h"

namespace morvel {

namespace detail {

#if defined(_WIN32)
// Windows callers count with pointer-wide interlocked operations.
using BlockCount = std::intptr_t;
#else
using BlockCount = std::int32_t;
#endif

struct BlockHeader {
  BlockCount referenceCount;
  BlockCount length;
};
static_assert(sizeof(BlockHeader) == 2 * sizeof(BlockCount));

// The element count that the header in front of `handle` claims (0 for null).
inline BlockCount StoredLength(const void* handle) noexcept {
  return handle == nullptr ? 0 : static_cast<const BlockHeader*>(handle)[-1].length;
}

// The platform allocator of counted-array blocks (a block begins at its header).
// Allocation functions return null when memory is exhausted.
MORVEL_API void* AllocateBlock(std::size_t bytes) noexcept;
MORVEL_API void* ResizeBlock(void* block, std::size_t bytes) noexcept;
MORVEL_API void FreeBlock(void* block) noexcept;
MORVEL_API BlockCount IncrementCount(BlockCount* count) noexcept;
MORVEL_API BlockCount DecrementCount(BlockCount* count) noexcept;

[[noreturn]] MORVEL_API void ThrowRangeCheckError();
[[noreturn]] MORVEL_API void ThrowOutOfMemory();

}  // namespace detail

template <class T>
class CountedArray;

template <class T>
inline constexpr bool kIsCountedArray = false;
template <class T>
inline constexpr bool kIsCountedArray<CountedArray<T>> = true;

template <class T>
class CountedArray {
  static_assert(std::is_trivially_copyable_v<T> || kIsCountedArray<T>,
                "elements are plain numbers or rows");

 public:
  using value_type = T;

  CountedArray() noexcept = default;
  CountedArray(std::initializer_list<T> values) {
    SetLength(static_cast<std::int64_t>(values.size()));
    std::size_t i = 0;
    for (const T& v : values) data_[i++] = v;
  }
  CountedArray(const CountedArray& other) noexcept : data_(other.data_) { Retain(); }
  CountedArray(CountedArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  CountedArray& operator=(const CountedArray& other) noexcept {
    CountedArray(other).swap(*this);
    return *this;
  }
  CountedArray& operator=(CountedArray&& other) noexcept {
    CountedArray(std::move(other)).swap(*this);
    return *this;
  }
  ~CountedArray() { Reset(); }

  void swap(CountedArray& other) noexcept { std::swap(data_, other.data_); }

  std::int32_t Length() const noexcept {
    return data_ ? static_cast<std::int32_t>(Header()->length) : 0;
  }
  bool Empty() const noexcept { return data_ == nullptr; }
  detail::BlockCount ReferenceCount() const noexcept {
    return data_ ? Header()->referenceCount : 0;
  }

  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + Length(); }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + Length(); }

  // Native handles: the address of element 0, or null.
  T* Handle() const noexcept { return data_; }
  // A new holder of the block behind `handle` (its count is raised).
  static CountedArray Share(T* handle) noexcept {
    CountedArray a;
    a.data_ = handle;
    a.Retain();
    return a;
  }
  // Takes over a reference that the caller already counted.
  static CountedArray Adopt(T* handle) noexcept {
    CountedArray a;
    a.data_ = handle;
    return a;
  }
  // Gives up this holder's reference without lowering the count.
  T* Detach() noexcept { return std::exchange(data_, nullptr); }

  // Releases this holder's reference and leaves the empty array.
  void Reset() noexcept {
    T* data = std::exchange(data_, nullptr);
    if (data != nullptr) Release(data);
  }

  // Sets the length by the rules of counted arrays: a shared block is copied first, added
  // elements are zero (or empty rows), 0 releases, a negative length is a range error.
  void SetLength(std::int64_t length) {
    if (length < 0) detail::ThrowRangeCheckError();
    if (length == 0) return Reset();
    const std::size_t bytes = BlockBytes(length);
    const auto n = static_cast<std::int32_t>(length);
    if (data_ == nullptr) {
      data_ = NewBlock(n, bytes);
    } else if (Header()->referenceCount == 1) {
      ResizeInPlace(n, bytes);
    } else {
      CopyResized(n, bytes);
    }
  }

  // Sets this array to `length` rows and every row, old or new, to the further lengths.
  template <class... Inner>
  requires(sizeof...(Inner) > 0 && kIsCountedArray<T>) void SetLength(std::int64_t length,
                                                                      Inner... inner) {
    SetLength(length);
    for (T& row : *this) row.SetLength(inner...);
  }

 private:
  static constexpr std::size_t kHeaderBytes = sizeof(detail::BlockHeader);

  detail::BlockHeader* Header() const noexcept { return HeaderOf(data_); }
  static detail::BlockHeader* HeaderOf(T* data) noexcept {
    return reinterpret_cast<detail::BlockHeader*>(reinterpret_cast<unsigned char*>(data) -
                                                  kHeaderBytes);
  }
  static T* ElementsOf(detail::BlockHeader* header) noexcept {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(header) + kHeaderBytes);
  }

  static std::size_t BlockBytes(std::int64_t length) {
    constexpr auto kMaxBytes = static_cast<std::uint64_t>(SIZE_MAX);
    if (length > INT32_MAX ||
        static_cast<std::uint64_t>(length) > (kMaxBytes - kHeaderBytes) / sizeof(T)) {
      detail::ThrowOutOfMemory();
    }
    return kHeaderBytes + static_cast<std::size_t>(length) * sizeof(T);
  }

  void Retain() noexcept {
    if (data_ != nullptr) detail::IncrementCount(&Header()->referenceCount);
  }

  static void Release(T* data) noexcept {
    detail::BlockHeader* header = HeaderOf(data);
    if (detail::DecrementCount(&header->referenceCount) != 0) return;
    if constexpr (kIsCountedArray<T>) {
      for (detail::BlockCount i = 0; i < header->length; ++i) data[i].Reset();
    }
    detail::FreeBlock(header);
  }

  void ResizeInPlace(std::int32_t n, std::size_t bytes) {
    detail::BlockHeader* header = Header();
    const auto old = static_cast<std::int32_t>(header->length);
    if (n < old) {
      if constexpr (kIsCountedArray<T>) {
        for (std::int32_t i = n; i < old; ++i) data_[i].Reset();
      }
      // A failed shrink keeps the larger block, which is still valid.
      if (void* smaller = detail::ResizeBlock(header, bytes)) {
        header = static_cast<detail::BlockHeader*>(smaller);
      }
      header->length = n;
      data_ = ElementsOf(header);
      return;
    }
    // Rows hold only their handle, so a block of rows may move bitwise.
    void* larger = detail::ResizeBlock(header, bytes);
    if (larger == nullptr) detail::ThrowOutOfMemory();
    header = static_cast<detail::BlockHeader*>(larger);
    data_ = ElementsOf(header);
    std::memset(static_cast<void*>(data_ + old), 0, static_cast<std::size_t>(n - old) * sizeof(T));
    header->length = n;
  }

  // A zeroed block of n elements held once; zero bytes are 0.0 and empty rows alike.
  static T* NewBlock(std::int32_t n, std::size_t bytes) {
    void* block = detail::AllocateBlock(bytes);
    if (block == nullptr) detail::ThrowOutOfMemory();
    std::memset(block, 0, bytes);
    auto* header = static_cast<detail::BlockHeader*>(block);
    header->referenceCount = 1;
    header->length = n;
    return ElementsOf(header);
  }

  void CopyResized(std::int32_t n, std::size_t bytes) {
    T* copy = NewBlock(n, bytes);
    const std::int32_t kept = n < Length() ? n : Length();
    if constexpr (kIsCountedArray<T>) {
      for (std::int32_t i = 0; i < kept; ++i) ::new (static_cast<void*>(copy + i)) T(data_[i]);
    } else {
      std::memcpy(copy, data_, static_cast<std::size_t>(kept) * sizeof(T));
    }
    Release(std::exchange(data_, copy));
  }

  T* data_ = nullptr;
};

template <class T>
void swap(CountedArray<T>& a, CountedArray<T>& b) noexcept {
  a.swap(b);
}

using vect = CountedArray<double>;
using matr = CountedArray<vect>;
using tenz = CountedArray<matr>;
using ivect = CountedArray<std::int32_t>;
using Imat = CountedArray<ivect>;
using keydim = CountedArray<CountedArray<Imat>>;
using dkeydim = CountedArray<tenz>;

static_assert(sizeof(vect) == sizeof(double*) && std::is_standard_layout_v<vect>,
              "a row is stored in its block as a bare handle");

}  // namespace morvel
