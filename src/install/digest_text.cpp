#include "install/digest_text.h"

#include "core/text.h"

namespace qv {

std::string comparable_digest(std::string_view stated) { return ascii_lower(trim(stated)); }

std::string stated_digest(const Json& document, std::string_view key) {
  return comparable_digest(member_text(document, key));
}

bool is_digest(std::string_view text, std::size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace qv
