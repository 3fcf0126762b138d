#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_text.h"

namespace qv {

// The one rule by which a digest stated in text (a manifest, a record, a mark of ours) is compared
// with another: blanks around it dropped, letters in lower case, as sha256_text writes it. "" when
// none is stated.
std::string comparable_digest(std::string_view stated);

// The digest that `document` states under `key` ("sha256", "index_sha256", …), as comparable_digest
// makes it; "" when it states none.
std::string stated_digest(const Json& document, std::string_view key = "sha256");

// Whether `text` is a digest as sha256_text writes it: `digits` lower-case hexadecimal digits.
bool is_digest(std::string_view text, std::size_t digits = 64);

}  // namespace qv
