#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "net/idna_host.h"

namespace qv {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

CurlText part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
  return CurlText(text);
}

}  // namespace

std::string url_with_ascii_host(const std::string& url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return url;
  }
  const CurlText host = part_of(parsed.get(), CURLUPART_HOST);
  if (!host) return url;
  const std::string_view text(host.get());
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return url;
  const auto ascii = idna_ascii_host(text);
  if (!ascii || curl_url_set(parsed.get(), CURLUPART_HOST, ascii->c_str(), 0) != CURLUE_OK) return url;
  const CurlText whole = part_of(parsed.get(), CURLUPART_URL);
  return whole ? std::string(whole.get()) : url;
}

}  // namespace qv
