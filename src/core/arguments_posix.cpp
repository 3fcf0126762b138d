#include "core/arguments.h"

namespace qv {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return {argv + 1, argv + argc};
}

}  // namespace qv
