#include "core/json_text.h"

#include "core/errors.h"
#include "core/text.h"

namespace qv {
namespace {

// Throws when arrays and objects nest deeper than MAX_JSON_DEPTH, counting only brackets outside
// strings. Checked before parsing so that no value of such depth is ever built.
void check_nesting(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // are still taken as text.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) {
        throw JsonSyntaxError("The JSON text nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels.");
      }
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets can take the depth below zero; the parse that follows rejects
      // such text.
      --depth;
    }
  }
}

}  // namespace

Json decode_json_body(std::string_view raw) { return decode_json_body(raw, nullptr); }

Json decode_json_body(std::string_view raw, const Json::parser_callback_t& callback) {
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (raw.starts_with(BOM)) raw.remove_prefix(BOM.size());
  if (!is_valid_utf8(raw)) {
    throw TextDecodingError("The text is not valid UTF-8.");
  }
  const std::string_view text = trim(raw);
  if (text.empty()) return Json::object();
  // The parser would skip a second mark silently; a doubled mark is a damaged document.
  if (text.starts_with(BOM)) throw JsonSyntaxError("Unexpected UTF-8 BOM at line 1, column 1");
  check_nesting(text);
  try {
    return Json::parse(text, callback);
  } catch (const Json::exception& error) {
    // Besides parse errors, a number beyond a double's range ("number overflow"): damage all the same.
    throw JsonSyntaxError(error.what());
  }
}

std::string dump_file_form(const Json& value) { return value.dump(2, ' ', true, Json::error_handler_t::replace); }

// The library's compact form puts no blank after "," or ":", so containers are written out here by
// recursion: {"a":[1,2]} becomes {"a": [1, 2]}. Keys go through dump too, for their quotes and
// escapes.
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

// Null, false, zero, "", [] and {} count as empty; the string "0" does not.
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

// A string comes back without quotes or escapes, anything else as compact JSON: "5" and 5 both
// give 5.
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

std::optional<std::int64_t> whole_number(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  // A larger unsigned value would turn negative in the conversion below. Floats were already
  // refused above, even 3.0.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

}  // namespace qv
