#include "sign/signed_manifest.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "core/utc_time.h"
#include "sign/base64.h"

namespace qv {
namespace {

template <std::size_t N>
std::optional<std::array<unsigned char, N>> bytes_member(const Json& statement, const char* name) {
  const Json value = statement.value(name, Json());
  if (!value.is_string()) return std::nullopt;
  const auto bytes = from_base64(value.get<std::string>());
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<unsigned char, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::vector<KeyRotation> rotations_of(const Json& manifest) {
  const Json chain = manifest.value(std::string(KEY_ROTATIONS_MEMBER), Json());
  if (!chain.is_array() || chain.size() > MAX_KEY_ROTATIONS) return {};
  std::vector<KeyRotation> rotations;
  for (const Json& statement : chain) {
    if (!statement.is_object()) return {};
    const auto previous = bytes_member<32>(statement, "previous_key");
    const auto signature = bytes_member<64>(statement, "signature");
    if (!previous || !signature) return {};
    rotations.push_back({*previous, *signature});
  }
  return rotations;
}

Failure damaged(const std::string& what) {
  return Failure("The host's game description is signed but " + what +
                     ", so nothing was installed: it is damaged. Tell the host to publish the build again.",
                 FailureKind::bad_signature);
}

std::optional<std::chrono::sys_seconds> time_member(const Json& manifest, std::string_view name) {
  const auto found = manifest.find(std::string(name));
  if (found == manifest.end()) return std::nullopt;
  const auto when = found->is_string() ? parse_utc_stamp(found->get<std::string>()) : std::nullopt;
  if (!when) throw damaged("its " + std::string(name) + " is no UTC time");
  return when;
}

}  // namespace

SignedMembers signed_members(std::string_view bytes) {
  Json manifest;
  try {
    manifest = decode_json_body(bytes);
  } catch (const Failure&) {
    return {};
  }
  if (!manifest.is_object()) return {};
  SignedMembers members{.rotations = rotations_of(manifest)};
  const Json number = manifest.value("publication", Json());
  if (number.is_number_unsigned()) {
    members.publication = static_cast<std::int64_t>(std::min<std::uint64_t>(number.get<std::uint64_t>(), INT64_MAX));
  } else if (number.is_number_integer() && number.get<std::int64_t>() >= 0) {
    members.publication = number.get<std::int64_t>();
  } else {
    throw damaged("names no publication number");
  }
  members.signed_at = time_member(manifest, SIGNED_AT_MEMBER);
  members.expires = time_member(manifest, EXPIRES_MEMBER);
  if (members.signed_at && members.expires && *members.expires < *members.signed_at) {
    throw damaged("expires before it was signed");
  }
  return members;
}

Json rotations_to_json(const std::vector<KeyRotation>& chain) {
  Json statements = Json::array();
  for (const KeyRotation& rotation : chain) {
    statements.push_back(
        {{"previous_key", to_base64(rotation.previous)}, {"signature", to_base64(rotation.signature)}});
  }
  return statements;
}

}  // namespace qv
