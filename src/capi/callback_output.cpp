/*
 * Turns the answer of the caller's write callback into a WriteResult: a stored count, an error
 * number, or an interrupt that is remembered in cancelled_, so that later writes are answered
 * without calling back.
 */
#include "capi/callback_output.hpp"

#include "platform/host_files.hpp"

namespace figconv {

WriteResult CallbackOutputSystem::writeStandardOutput(const std::uint8_t* data,
                                                      std::size_t count) {
  WriteResult result;
  if (cancelled_) {
    result.interrupted = true;
    return result;
  }
  const long taken = write_(context_, data, count);
  // Tested before the sign, because the cancel code is itself negative and would otherwise pass
  // for an error number.
  if (taken == FIGCONV_WRITE_CANCEL) {
    cancelled_ = true;
    result.interrupted = true;
  } else if (taken < 0) {
    // A number no table knows is a general failure (162), as on the system.
    result.error = errnoErrorNumber(static_cast<int>(taken < -65535 ? 65535 : -taken));
  } else {
    const auto stored = static_cast<unsigned long>(taken);
    // An answer of 200 for a 128-byte piece counts as 128.
    result.stored = stored < count ? static_cast<std::size_t>(stored) : count;
  }
  return result;
}

}  // namespace figconv
