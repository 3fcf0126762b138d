#pragma once

#include <httplib.h>

#include <filesystem>

namespace qv::devhost {

// Adds GET and HEAD of "/{name}" to `server`: the regular file `name` directly inside `folder`,
// streamed from disk with Content-Length and byte ranges. Names that are not one plain file name
// ("..", anything with a separator) get 404, so nothing outside `folder` can be reached.
void add_patch_routes(httplib::Server& server, std::filesystem::path folder);

}  // namespace qv::devhost
