# nlohmann::json is header-only: a cross compiler gets its headers alone, never the host's whole
# /usr/include.
set(qv_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${qv_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${qv_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${qv_host_headers})
