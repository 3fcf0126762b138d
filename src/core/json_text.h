#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Every JSON object the launcher reads or writes keeps its key order.
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that a JSON text may have. The launcher's own files and
// the host's answers nest a few levels; a deeper text is damage, and copying or writing a value of
// unbounded depth would recurse until the stack runs out.
inline constexpr int MAX_JSON_DEPTH = 256;

// Decodes JSON text from raw bytes: UTF-8 with one optional leading byte-order mark, white space
// at both ends ignored, empty text read as an empty object. Does not check that the value is an
// object. Throws TextDecodingError for bytes that are not UTF-8, JsonSyntaxError for text that is
// not JSON, nests deeper than MAX_JSON_DEPTH or holds a number beyond the range of a double.
Json decode_json_body(std::string_view raw);

// Decodes JSON text as decode_json_body does, handing each value to `callback` as the parser
// completes it (nlohmann's parser callback: a value it returns false for is dropped at once), so a
// reader that takes a large document value by value never holds the whole of it. Returns what is
// left of the document. Throws as decode_json_body does, and whatever `callback` throws.
Json decode_json_body(std::string_view raw, const Json::parser_callback_t& callback);

// The file form used for every JSON file the launcher writes: 2-space indent, one key or element
// per line, ": " after keys, ASCII only (\u escapes, surrogate pairs beyond the BMP), empty arrays
// and objects as two brackets, no line break after the closing brace. Lines end in "\n".
std::string dump_file_form(const Json& value);

// The one-line form used for request bodies: members separated by ", ", ": " after keys, ASCII
// only, members in the order given.
std::string dump_one_line(const Json& value);

// Converts "\n" line breaks to the platform's text line ending (CR LF on Windows).
std::string with_platform_newlines(std::string text);

// True when `value` counts as empty: null, false, 0, "", [] or {}.
bool is_empty_value(const Json& value);

// True when `object` lacks `key` or holds an empty value there. A non-object counts as lacking it.
bool is_empty_member(const Json& object, std::string_view key);

// The text form of a value: a string as is, a number in its decimal form, a boolean as "true" or
// "false", null as "", anything else as compact JSON.
std::string text_form(const Json& value);

// The text form of the member; "" when it is missing.
std::string member_text(const Json& object, std::string_view key);

// `value` as a whole number when it is one written without a fraction or an exponent and int64
// holds it; nothing for anything else (a number written 1.0 or 1e3 could lie beyond any whole type).
std::optional<std::int64_t> whole_number(const Json& value);

}  // namespace qv
