#include "core/json_text.h"

#include "core/errors.h"
#include "core/text.h"

namespace qv {

Json decode_json_body(std::string_view raw) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (raw.starts_with(kBom)) raw.remove_prefix(kBom.size());
  if (!is_valid_utf8(raw)) {
    throw TextDecodingError("The text is not valid UTF-8.");
  }
  const std::string_view text = trim(raw);
  if (text.empty()) return Json::object();
  // The parser would skip a second mark silently; a doubled mark is a damaged document.
  if (text.starts_with(kBom)) throw JsonSyntaxError("Unexpected UTF-8 BOM at line 1, column 1");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw JsonSyntaxError(error.what());
  }
}

std::string dump_file_form(const Json& value) { return value.dump(2, ' ', true, Json::error_handler_t::replace); }

std::string dump_one_line(const Json& value) {
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
      out += ": ";
      out += dump_one_line(member);
    }
    return out + "}";
  }
  if (value.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      out += dump_one_line(element);
    }
    return out + "]";
  }
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string with_platform_newlines(std::string text) {
#ifdef _WIN32
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

bool is_empty_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.get<double>() == 0.0;
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty();
    default:
      return false;
  }
}

bool is_empty_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return true;
  const auto it = object.find(key);
  return it == object.end() || is_empty_value(*it);
}

std::string text_form(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? std::string() : text_form(*it);
}

}  // namespace qv
