#include "patch_service.h"

#include <fstream>
#include <memory>
#include <string_view>

#include "core/file_name.h"
#include "http_common.h"

namespace qv::devhost {
namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// Whether an Accept-Encoding header lists gzip (without "q=0").
bool accepts_gzip(std::string_view header) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (item.starts_with(' ')) item.remove_prefix(1);
    const auto semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    while (coding.ends_with(' ')) coding.remove_suffix(1);
    if (coding != "gzip" && coding != "x-gzip") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view quality = item.substr(semicolon + 1);
    while (quality.starts_with(' ')) quality.remove_prefix(1);
    return !(quality.starts_with("q=0") && quality.find_first_not_of("q=0.") == std::string_view::npos);
  }
  return false;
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
    std::filesystem::path file = folder / name;
    std::error_code error;
    // The request path arrives percent-decoded, so "%2e%2e" or "%2f" are already plain here.
    if (!is_plain_file_name(name) || !std::filesystem::is_regular_file(file, error)) {
      return reply_detail(response, 404, "Not Found");
    }
    // A gzipped copy beside the file (the publisher writes one of each index) goes to a client that
    // accepts gzip, as nginx's gzip_static sends it; a request for ranges gets the file itself.
    response.set_header("Vary", "Accept-Encoding");
    const std::string type = content_type_of(file);
    const std::filesystem::path gzipped = folder / (name + ".gz");
    if (!request.has_header("Range") && accepts_gzip(request.get_header_value("Accept-Encoding")) &&
        std::filesystem::is_regular_file(gzipped, error)) {
      response.set_header("Content-Encoding", "gzip");
      file = gzipped;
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
    response.set_content_provider(static_cast<std::size_t>(size), type,
                                  [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    char buffer[CHUNK_BYTES];
                                    stream->clear();
                                    stream->seekg(static_cast<std::streamoff>(offset));
                                    stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                    const auto got = stream->gcount();
                                    return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
                                  });
  });
}

}  // namespace qv::devhost
