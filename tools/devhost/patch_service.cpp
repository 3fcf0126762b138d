#include "patch_service.h"

#include <fstream>
#include <memory>
#include <string_view>

#include "http_common.h"

namespace qv::devhost {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// One file name without any folder part. The request path arrives percent-decoded, so "%2e%2e"
// or "%2f" are already plain here.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

std::string content_type_of(const std::filesystem::path& file) {
  const auto extension = file.extension();
  if (extension == ".json") return "application/json";
  if (extension == ".zip") return "application/zip";
  return "application/octet-stream";
}

}  // namespace

void add_patch_routes(httplib::Server& server, std::filesystem::path folder) {
  server.Get("/(.*)", [folder](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    const std::filesystem::path file = folder / name;
    std::error_code error;
    if (!is_plain_file_name(name) || !std::filesystem::is_regular_file(file, error)) {
      return reply_detail(response, 404, "Not Found");
    }
    // Big builds are streamed, never read whole into memory; the open stream keeps serving the
    // file it started with even when a publish replaces it meanwhile.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = stream->tellg();
    if (!*stream || size < 0) return reply_detail(response, 404, "Not Found");
    if (!fit_ranges(request, static_cast<std::size_t>(size))) {
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return reply_detail(response, 416, "Range Not Satisfiable");
    }
    response.set_content_provider(static_cast<std::size_t>(size), content_type_of(file),
                                  [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    char buffer[kChunkBytes];
                                    stream->clear();
                                    stream->seekg(static_cast<std::streamoff>(offset));
                                    stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                    const auto got = stream->gcount();
                                    return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
                                  });
  });
}

}  // namespace qv::devhost
