#include "http_common.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "host_platform.h"

namespace qv::devhost {
namespace {

// Requests are a few small JSON members; anything larger is refused before it is read.
constexpr std::size_t MAX_REQUEST_BODY = 64 * 1024;

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm parts = utc_time(now);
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

// httplib 0.11 slices every answer, refusals included, by the request's byte ranges without
// checking them against the answer's length. The request that handlers receive is the server's
// own, non-const object, so its ranges can be corrected before the answer is written.
httplib::Ranges& ranges_of(const httplib::Request& request) { return const_cast<httplib::Request&>(request).ranges; }

}  // namespace

bool fit_ranges(const httplib::Request& request, std::size_t length) {
  httplib::Ranges& ranges = ranges_of(request);
  if (ranges.empty()) return true;
  const auto size = static_cast<ssize_t>(length);
  httplib::Ranges fitted;
  for (auto [first, last] : ranges) {
    if (first < 0) {  // the last `last` bytes
      if (last > 0 && size > 0) fitted.emplace_back(-1, std::min(last, size));
    } else if (first < size) {
      fitted.emplace_back(first, last < 0 ? size - 1 : std::min(last, size - 1));
    }
  }
  ranges = std::move(fitted);
  return !ranges.empty();
}

void reply_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(dump_one_line(body), "application/json");
}

void reply_detail(httplib::Response& response, int status, std::string_view detail) {
  reply_json(response, status, Json{{"detail", detail}});
}

void set_up_service(httplib::Server& server, std::string service_name, RangeRequests ranges) {
  if (ranges == RangeRequests::ignored) {
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
      ranges_of(request).clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  // httplib's default lets a second host bind the same port and silently share its requests; a
  // busy port must be an error instead.
  server.set_socket_options(&keep_port_exclusive);
  server.set_payload_max_length(MAX_REQUEST_BODY);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(30, 0);
  server.set_logger([service_name](const httplib::Request& request, const httplib::Response& response) {
    std::fprintf(stderr, "%s %s %s %s %d\n", utc_stamp().c_str(), service_name.c_str(),
                 printable(request.method).c_str(), printable(request.path).c_str(), response.status);
  });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    ranges_of(request).clear();
    if (response.body.empty() && !response.content_provider_) {
      reply_detail(response, response.status, reason_phrase(response.status));
    }
  });
  server.set_exception_handler(
      [service_name](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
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
