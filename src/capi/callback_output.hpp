// A System whose standard output is the C API caller's write callback, over
// the files of another System: each piece that the output channel hands
// over is one call of the callback, whose answer becomes the write's result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figconv/figconv.h"
#include "platform/borrowed_files.hpp"

namespace figconv {

class CallbackOutputSystem final : public BorrowedFilesSystem {
 public:
  CallbackOutputSystem(System& files, figconv_write_fn write, void* context)
      : BorrowedFilesSystem(files), write_(write), context_(context) {}

  // The callback's count, a system error (-E), or its cancel code, which
  // stands for the user's interrupt from then on: no further call.
  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  // A file: the stream comes in 128-byte pieces.
  bool standardOutputIsCharacterDevice() override { return false; }
  bool interruptRequested() override { return cancelled_; }

 private:
  figconv_write_fn write_;
  void* context_;
  bool cancelled_ = false;
};

}  // namespace figconv
