// JSON text from the network or a file: decode_json_body either fails as a text-decoding or a JSON
// syntax failure, nothing else, or gives a value that both written forms carry unchanged. The text
// of a refused request's error body never fails and is UTF-8 that starts "HTTP 500: ".

#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "net/transfer_failure.h"

using qv::Json;
using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = qv::fuzzing::bytes_of(data, size);
  const std::string refusal = qv::status_failure_text(500, raw);
  require(refusal.starts_with("HTTP 500: ") && qv::is_valid_utf8(refusal), "a refusal's text is UTF-8 with its status");

  Json value;
  try {
    value = qv::decode_json_body(raw);
  } catch (const qv::TextDecodingError&) {
    return 0;
  } catch (const qv::JsonSyntaxError&) {
    return 0;
  }
  require(qv::decode_json_body(qv::dump_file_form(value)) == value, "the file form reads back as the same value");
  require(qv::decode_json_body(qv::dump_one_line(value)) == value, "the one-line form reads back as the same value");
  (void)qv::text_form(value);
  (void)qv::is_empty_value(value);
  return 0;
}
