// A stand-in game client for the process tests: writes the arguments it was given, as a JSON array
// of UTF-8 texts, to "arguments.json" in its working directory, and ends with their count as its
// exit code, so a test reads back exactly what arrived and where.
#include "core/arguments.h"
#include "core/atomic_file.h"
#include "core/json_text.h"

int main(int argc, char** argv) {
  qv::Json arguments = qv::Json::array();
  for (const auto& argument : qv::utf8_arguments(argc, argv)) arguments.push_back(argument);
  qv::write_file_atomically("arguments.json", arguments.dump());
  return static_cast<int>(arguments.size());
}
