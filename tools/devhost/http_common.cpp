#include "http_common.h"

#include <cstdio>
#include <ctime>
#include <exception>

namespace qv::devhost {
namespace {

// Requests are a few small JSON members; anything larger is refused before it is read.
constexpr std::size_t kMaxRequestBody = 64 * 1024;

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A request path is outside input: control characters are shown escaped so a path cannot forge
// log lines.
std::string printable(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Request refused";
  }
}

}  // namespace

void reply_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(dump_one_line(body), "application/json");
}

void reply_detail(httplib::Response& response, int status, std::string_view detail) {
  reply_json(response, status, Json{{"detail", detail}});
}

void set_up_service(httplib::Server& server, std::string service_name) {
  server.set_payload_max_length(kMaxRequestBody);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(30, 0);
  server.set_logger([service_name](const httplib::Request& request, const httplib::Response& response) {
    std::fprintf(stderr, "%s %s %s %s %d\n", utc_stamp().c_str(), service_name.c_str(),
                 printable(request.method).c_str(), printable(request.path).c_str(), response.status);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty() && !response.content_provider_) {
      reply_detail(response, response.status, reason_phrase(response.status));
    }
  });
  server.set_exception_handler([service_name](const httplib::Request&, httplib::Response& response,
                                              std::exception_ptr failure) {
    std::string what = "unknown failure";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      what = error.what();
    } catch (...) {
    }
    std::fprintf(stderr, "%s %s handler failed: %s\n", utc_stamp().c_str(), service_name.c_str(),
                 printable(what).c_str());
    reply_detail(response, 500, "Internal Server Error");
  });
}

}  // namespace qv::devhost
