# Header-only libraries that Debian installs for the host (nlohmann::json, cpp-httplib), given to a
# cross compiler one at a time through a folder of links, never with the host's whole /usr/include.
set(QV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QV_HOST_HEADERS})

function(qv_host_header path)
  get_filename_component(name ${path} NAME)
  file(CREATE_LINK ${path} ${QV_HOST_HEADERS}/${name} SYMBOLIC)
endfunction()

qv_host_header(/usr/include/nlohmann)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QV_HOST_HEADERS})
