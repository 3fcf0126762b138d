#include "net/tls_roots.h"

namespace qv {

void use_system_roots(CURL*) {}

}  // namespace qv
