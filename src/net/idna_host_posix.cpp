#include <idn2.h>

#include <memory>

#include "net/idna_host.h"

namespace qv {

std::optional<std::string> idna_ascii_host(std::string_view utf8_host) {
  const std::string host(utf8_host);
  char* ascii = nullptr;
  // As browsers and libcurl itself: UTS #46 non-transitional processing, then transitional for a
  // name only the older rules take.
  int result = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (result == IDN2_DISALLOWED) result = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
  const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, &idn2_free);
  if (result != IDN2_OK || ascii == nullptr) return std::nullopt;
  return std::string(ascii);
}

}  // namespace qv
