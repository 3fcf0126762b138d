// Any bytes as manifest.json.sig: parse_signature_file either refuses them with a SignatureFileError
// of kind bad_signature or reads a file that it writes back byte for byte (LF line ends), and
// nothing past the size cap is ever read.

#include "core/errors.h"
#include "fuzz_support.h"
#include "sign/signature_file.h"

using qv::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = qv::fuzzing::bytes_of(data, size);
  try {
    const qv::SignatureFile file = qv::parse_signature_file(bytes);
    require(bytes.size() <= qv::MAX_SIGNATURE_FILE_BYTES, "nothing past the cap is read");
    const std::string written = qv::format_signature_file(file);
    if (bytes.find('\r') == std::string_view::npos) require(written == bytes, "a file read is written back as it was");
    const qv::SignatureFile again = qv::parse_signature_file(written);
    require(again.key == file.key && again.signature == file.signature, "what is written reads back");
  } catch (const qv::SignatureFileError& error) {
    require(error.kind() == qv::FailureKind::bad_signature, "a refusal is a bad signature");
  }
  return 0;
}
