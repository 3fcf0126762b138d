#include "launch/launch_wrapper.h"

namespace qv {

std::optional<std::vector<std::string>> platform_command_words(std::string_view text) {
  return posix_command_words(text);
}

}  // namespace qv
