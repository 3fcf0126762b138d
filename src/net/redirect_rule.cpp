#include "net/redirect_rule.h"

#include <curl/curl.h>

#include <memory>

#include "core/text.h"

namespace qv {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string part_of(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Scheme, host and port (the scheme's default when none is written), in lower case; nothing for a
// text that is no URL.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin_of(std::string_view text) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  Origin origin{ascii_lower(part_of(url.get(), CURLUPART_SCHEME)), ascii_lower(part_of(url.get(), CURLUPART_HOST)),
                part_of(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (origin.scheme.empty() || origin.host.empty()) return std::nullopt;
  return origin;
}

std::string named(const Origin& origin) { return origin.scheme + "://" + origin.host + ":" + origin.port; }

}  // namespace

std::string resolve_location(const std::string& base, const std::string& location) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  return part_of(url.get(), CURLUPART_URL);
}

std::optional<std::string> redirect_refusal(std::string_view first, std::string_view from, std::string_view to,
                                            RedirectScope scope) {
  const auto source = origin_of(from);
  const auto target = origin_of(to);
  if (!source || !target || (target->scheme != "http" && target->scheme != "https")) return std::nullopt;
  if (source->scheme == "https" && target->scheme == "http") {
    return "The server sent the request on from its secure (https) address to an insecure (http) one, " +
           named(*target) + ", so the launcher stopped there. Tell the host.";
  }
  const auto start = origin_of(first);
  if (scope == RedirectScope::same_origin && (!start || *start != *target)) {
    return "The sign-in was sent on to another server (" + named(*target) +
           "), so the launcher did not send your user name and password there. Check the Server address, and tell "
           "the host.";
  }
  return std::nullopt;
}

}  // namespace qv
