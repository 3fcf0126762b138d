#pragma once

#include <curl/curl.h>

namespace qv {

// Has `easy` check servers' certificates against the roots the system trusts: on Windows its
// certificate store, which libcurl reads only when asked; elsewhere libcurl's default already is.
void use_system_roots(CURL* easy);

}  // namespace qv
