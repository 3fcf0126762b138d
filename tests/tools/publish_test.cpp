#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "core/file_lock.h"
#include "core/json_text.h"
#include "core/utc_time.h"
#include "sign/ed25519.h"
#include "sign/fingerprint.h"
#include "sign/invite_link.h"
#include "sign/manifest_trust.h"
#include "sign/signature_file.h"
#include "sign/signed_manifest.h"
#include "support/child_process.h"
#include "support/devhost_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::ChildProcess;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

int publish(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all{"publish"};
  all.insert(all.end(), args.begin(), args.end());
  ChildProcess process(QV_DEVHOST_EXE, all, dir / "publish.log");
  process.read_lines();
  return process.wait();
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

std::string gunzipped(const std::string& bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "";
  std::string out(bytes.size() * 50 + 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "not gzip";
}

struct ZipEntry {
  std::string content;
  mode_t mode;
};

std::map<std::string, ZipEntry> zip_entries(const std::filesystem::path& file) {
  std::map<std::string, ZipEntry> entries;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_filename(reader, file.c_str(), 65536) == ARCHIVE_OK) {
    archive_entry* entry;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
      if (!content.empty()) archive_read_data(reader, content.data(), content.size());
      entries[archive_entry_pathname(entry)] = {content, archive_entry_mode(entry)};
    }
  }
  archive_read_free(reader);
  return entries;
}

TEST(Publish, ZipAndManifestDescribeTheFolder) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "#!/bin/sh\necho game\n");
  std::filesystem::permissions(dir / "build" / "Quarnvale.exe", std::filesystem::perms(0755));
  write_file(dir / "build" / "data" / "level.txt", std::string(5000, 'L'));

  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.4.0-dev", "--stub", "--exe=Quarnvale.exe",
                          "--patches", (dir / "patches").string()}),
            0)
      << read_file(dir / "publish.log");

  const Json manifest = decode_json_body(read_file(dir / "patches" / "manifest.json"));
  std::vector<std::string> keys;
  for (const auto& item : manifest.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "version", "sha256", "size_bytes", "exe_relative", "stub",
                                            "product", "index_filename", "index_sha256", "index_head_filename",
                                            "index_head_sha256", "index_gzip_filename", "index_gzip_size",
                                            "index_deltas", "publication", "signed_at", "expires"}));
  EXPECT_EQ(manifest["filename"], "quarnvale-1.4.0-dev.zip");
  EXPECT_EQ(manifest["version"], "1.4.0-dev");
  EXPECT_EQ(manifest["exe_relative"], "Quarnvale.exe");
  EXPECT_EQ(manifest["stub"], true);
  EXPECT_EQ(manifest["product"], "Quarnvale");

  const std::string archive_bytes = read_file(dir / "patches" / "quarnvale-1.4.0-dev.zip");
  EXPECT_EQ(manifest["sha256"], sha256_hex(archive_bytes));
  EXPECT_EQ(manifest["size_bytes"], archive_bytes.size());

  const auto entries = zip_entries(dir / "patches" / "quarnvale-1.4.0-dev.zip");
  ASSERT_EQ(entries.count("Quarnvale.exe"), 1u);
  ASSERT_EQ(entries.count("data/level.txt"), 1u);
  EXPECT_EQ(entries.at("Quarnvale.exe").content, "#!/bin/sh\necho game\n");
  EXPECT_EQ(entries.at("Quarnvale.exe").mode & 0777, 0755u) << "the client stays executable";
  EXPECT_EQ(entries.at("data/level.txt").content, std::string(5000, 'L'));
  EXPECT_LT(archive_bytes.size(), 1000u) << "entries are compressed";

  // The index beside the archive, bound to the manifest by its digest, one row for each entry.
  EXPECT_EQ(manifest["index_filename"], "quarnvale-1.4.0-dev.index.json");
  const std::string index_bytes = read_file(dir / "patches" / "quarnvale-1.4.0-dev.index.json");
  EXPECT_EQ(manifest["index_sha256"], sha256_hex(index_bytes));
  // Beside it its head, bound by its digest, whose parts cover the index's bytes.
  EXPECT_EQ(manifest["index_head_filename"], "quarnvale-1.4.0-dev.index.head.json");
  const std::string head_bytes = read_file(dir / "patches" / "quarnvale-1.4.0-dev.index.head.json");
  EXPECT_EQ(manifest["index_head_sha256"], sha256_hex(head_bytes));
  const Json head = decode_json_body(head_bytes);
  EXPECT_EQ(head["parts_file"], "quarnvale-1.4.0-dev.index.parts");
  const std::string parts_bytes = read_file(dir / "patches" / "quarnvale-1.4.0-dev.index.parts");
  EXPECT_EQ(head["parts_size"], parts_bytes.size());
  // Three rows: one part, whose base is the first entry's place, the archive's start; so the part is
  // the index itself, with its five lines.
  ASSERT_EQ(head["parts"].size(), 1u);
  EXPECT_EQ(parts_bytes, index_bytes);
  EXPECT_EQ(head["parts"][0], Json::array({0, index_bytes.size(), sha256_hex(index_bytes), 0, 5}));
  const Json index = decode_json_body(index_bytes);
  std::map<std::string, Json> rows;
  for (const Json& row : index["entries"]) rows[row["path"].get<std::string>()] = row;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows["data"]["kind"], "folder");
  EXPECT_EQ(rows["Quarnvale.exe"]["sha256"], sha256_hex("#!/bin/sh\necho game\n"));
  EXPECT_EQ(rows["Quarnvale.exe"]["executable"], true);
  EXPECT_EQ(rows["data/level.txt"]["size"], 5000);
  EXPECT_EQ(rows["data/level.txt"]["executable"], false);
  EXPECT_EQ(rows["data/level.txt"]["method"], 8);

  // Its gzipped copy, for hosts to send to who accepts gzip, holds the same text; the manifest names
  // it with its size, for launchers to fetch as it stands.
  const std::string gzipped_bytes = read_file(dir / "patches" / "quarnvale-1.4.0-dev.index.json.gz");
  EXPECT_EQ(gunzipped(gzipped_bytes), index_bytes);
  EXPECT_EQ(manifest["index_gzip_filename"], "quarnvale-1.4.0-dev.index.json.gz");
  EXPECT_EQ(manifest["index_gzip_size"], gzipped_bytes.size());
  // The first build has no build before it to make a delta from.
  EXPECT_EQ(manifest["index_deltas"], Json::array());
}

// Each build's manifest names a delta from each of the last builds' indexes, named by the digest
// of the index it applies to, with its own digest and size: inside the signed manifest.
TEST(Publish, EachBuildNamesTheDeltasFromTheLastBuildsIndexes) {
  TempDir dir;
  std::vector<std::string> indexes;
  for (int build = 1; build <= 6; ++build) {
    write_file(dir / "build" / "Quarnvale.exe", "client " + std::to_string(build));
    const std::string version = std::to_string(build) + ".0";
    ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", version, "--patches", (dir / "patches").string()}),
              0)
        << read_file(dir / "publish.log");
    indexes.push_back(read_file(dir / "patches" / ("quarnvale-" + version + ".index.json")));
  }
  const Json manifest = decode_json_body(read_file(dir / "patches" / "manifest.json"));
  const Json& deltas = manifest["index_deltas"];
  ASSERT_EQ(deltas.size(), 4u);  // from 5.0, 4.0, 3.0 and 2.0
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    const std::string from = sha256_hex(indexes[indexes.size() - 2 - i]);
    EXPECT_EQ(deltas[i]["from"], from);
    EXPECT_EQ(deltas[i]["filename"], "quarnvale-6.0.index.delta-" + from + ".json");
    const std::string delta = read_file(dir / "patches" / deltas[i]["filename"].get<std::string>());
    EXPECT_EQ(deltas[i]["sha256"], sha256_hex(delta));
    EXPECT_EQ(deltas[i]["size"], delta.size());
    const Json document = decode_json_body(delta);
    EXPECT_EQ(document["from"], from);
    EXPECT_EQ(document["to"], manifest["index_sha256"]);
  }
  // The host keeps only the indexes it makes the next deltas from.
  std::size_t kept = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir / "published-indexes")) {
    kept += file.path().extension() == ".json" && file.path().filename() != "recent.json";
  }
  EXPECT_EQ(kept, 5u);
}

TEST(Publish, LinksArePublishedAsLinksAndOnlyWhenTheyStayInsideTheBuild) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "client");
  write_file(dir / "build" / "Content" / "Paks" / "pak0.pak", "pack");
  std::filesystem::create_symlink("Paks/pak0.pak", dir / "build" / "Content" / "current.pak");
  std::filesystem::create_directory_symlink("Content/Paks", dir / "build" / "Paks");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.0", "--patches", (dir / "patches").string()}), 0)
      << read_file(dir / "publish.log");

  const Json index = decode_json_body(read_file(dir / "patches" / "quarnvale-1.0.index.json"));
  std::map<std::string, Json> rows;
  for (const Json& row : index["entries"]) rows[row["path"].get<std::string>()] = row;
  EXPECT_EQ(rows["Content/current.pak"],
            (Json{{"path", "Content/current.pak"}, {"kind", "link"}, {"target", "Paks/pak0.pak"}}));
  EXPECT_EQ(rows["Paks"], (Json{{"path", "Paks"}, {"kind", "link"}, {"target", "Content/Paks"}}));
  EXPECT_EQ(rows.count("Paks/pak0.pak"), 0u) << "nothing is published twice through a folder link";

  // A link out of the build would be refused by every launcher.
  std::filesystem::create_symlink("../../outside", dir / "build" / "Content" / "out");
  EXPECT_NE(publish(dir, {(dir / "build").string(), "--version", "1.1", "--patches", (dir / "patches").string()}), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "patches" / "quarnvale-1.1.zip"));
}

// A large file is cut into chunks: stored when deflate gains little, else deflated with a flush at
// every chunk's end; bsdtar still reads the archive as the same tree.
TEST(Publish, LargeFilesAreChunkedAndTheArchiveStaysAnOrdinaryZip) {
  TempDir dir;
  std::string random_pack(3 << 20, '\0');
  std::uint32_t state = 1;
  for (auto& byte : random_pack) byte = static_cast<char>((state = state * 1664525 + 1013904223) >> 24);
  std::string text_pack;
  for (int i = 0; text_pack.size() < (3u << 20); ++i) text_pack += "asset " + std::to_string(i * 7919 % 100003) + "\n";
  write_file(dir / "build" / "Quarnvale.exe", "client");
  write_file(dir / "build" / "Paks" / "random.pak", random_pack);
  write_file(dir / "build" / "Paks" / "text.pak", text_pack);
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.0", "--patches", (dir / "patches").string()}), 0)
      << read_file(dir / "publish.log");

  const std::string index_text = read_file(dir / "patches" / "quarnvale-1.0.index.json");
  const Json index = decode_json_body(index_text);
  std::map<std::string, Json> rows;
  for (const Json& row : index["entries"]) rows[row["path"].get<std::string>()] = row;
  EXPECT_EQ(rows["Paks/random.pak"]["method"], 0);
  EXPECT_EQ(rows["Paks/text.pak"]["method"], 8);
  EXPECT_GT(rows["Paks/random.pak"]["chunks"].size(), 10u);
  EXPECT_GT(rows["Paks/text.pak"]["chunks"].size(), 10u);
  EXPECT_FALSE(rows["Quarnvale.exe"].contains("chunks"));
  const auto archive_size = std::filesystem::file_size(dir / "patches" / "quarnvale-1.0.zip");
  // The chunk rows cost about 50 bytes per 40 KiB of content: 0.2 % of the build's bytes. The text
  // pack deflates to a fraction of them, so the archive is no measure here.
  EXPECT_LT(index_text.size() * 500, random_pack.size() + text_pack.size() + 6)
      << "the index stays under 0.2 % of the build";
  EXPECT_GT(archive_size, 0u);

  std::filesystem::create_directories(dir / "out");
  ChildProcess bsdtar("/usr/bin/bsdtar",
                      {"-xf", (dir / "patches" / "quarnvale-1.0.zip").string(), "-C", (dir / "out").string()},
                      dir / "bsdtar.log");
  bsdtar.read_lines();
  ASSERT_EQ(bsdtar.wait(), 0) << read_file(dir / "bsdtar.log");
  EXPECT_EQ(read_file(dir / "out" / "Paks" / "random.pak"), random_pack);
  EXPECT_EQ(read_file(dir / "out" / "Paks" / "text.pak"), text_pack);
  EXPECT_EQ(read_file(dir / "out" / "Quarnvale.exe"), "client");
}

TEST(Publish, IndexForAnArchiveMadeElsewhereIsAddedToItsManifest) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "client");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.0", "--patches", (dir / "patches").string()}), 0)
      << read_file(dir / "publish.log");
  // A host's own script published the archive under a folder, with a manifest of its own.
  std::filesystem::create_directories(dir / "patches" / "builds");
  std::filesystem::rename(dir / "patches" / "quarnvale-1.0.zip", dir / "patches" / "builds" / "game.zip");
  const auto publish_index = [&] {
    ChildProcess process(QV_DEVHOST_EXE,
                         {"publish-index", (dir / "patches" / "builds" / "game.zip").string(), "--manifest",
                          (dir / "patches" / "manifest.json").string()},
                         dir / "index.log");
    process.read_lines();
    return process.wait();
  };
  // A manifest that describes another archive, or none, gets no index.
  for (const std::string& digest : {std::string(), std::string(64, 'a')}) {
    const std::string other = R"({"filename": "builds/game.zip", "version": "1.0", "sha256": ")" + digest + R"("})";
    write_file(dir / "patches" / "manifest.json", other);
    EXPECT_NE(publish_index(), 0);
    EXPECT_EQ(read_file(dir / "patches" / "manifest.json"), other);
    EXPECT_FALSE(std::filesystem::exists(dir / "patches" / "builds" / "game.index.json"));
  }
  const std::string digest = sha256_hex(read_file(dir / "patches" / "builds" / "game.zip"));
  write_file(dir / "patches" / "manifest.json",
             R"({"filename": "builds/game.zip", "version": "1.0", "sha256": ")" + digest + R"(", "extra": 1})");

  ASSERT_EQ(publish_index(), 0) << read_file(dir / "index.log");

  const Json manifest = decode_json_body(read_file(dir / "patches" / "manifest.json"));
  std::vector<std::string> keys;
  for (const auto& item : manifest.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "version", "sha256", "extra", "index_filename", "index_sha256",
                                            "index_head_filename", "index_head_sha256", "index_gzip_filename",
                                            "index_gzip_size", "index_deltas", "publication", "signed_at", "expires"}));
  EXPECT_EQ(manifest["index_filename"], "builds/game.index.json");
  EXPECT_EQ(manifest["index_sha256"], sha256_hex(read_file(dir / "patches" / "builds" / "game.index.json")));
  // The head's name is a plain name in the index's folder.
  EXPECT_EQ(manifest["index_head_filename"], "game.index.head.json");
  EXPECT_EQ(manifest["index_head_sha256"], sha256_hex(read_file(dir / "patches" / "builds" / "game.index.head.json")));
}

// A name the host's file system holds as bytes that are not UTF-8 has no name the archive could
// give it: the publisher names the file and leaves no archive behind, and the same build with the
// name as text publishes.
TEST(Publish, AFileNameThatIsNoTextIsNamedAndLeavesNoArchive) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  write_file(dir / "build" / "Music" / "caf\xe9.txt", "latin-1");
  const std::string patches = (dir / "patches").string();
  EXPECT_NE(publish(dir, {(dir / "build").string(), "--version", "1", "--patches", patches}), 0);
  const std::string log = read_file(dir / "publish.log");
  EXPECT_NE(log.find("cannot publish Music/caf\uFFFD.txt"), std::string::npos) << log;
  EXPECT_EQ(log.find("json.exception"), std::string::npos) << log;
  EXPECT_TRUE(!std::filesystem::exists(dir / "patches") || std::filesystem::is_empty(dir / "patches"));

  std::filesystem::rename(dir / "build" / "Music" / "caf\xe9.txt", dir / "build" / "Music" / "café.txt");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1", "--patches", patches}), 0)
      << read_file(dir / "publish.log");
}

// The lines a devhost command prints, and its exit status.
std::pair<std::vector<std::string>, int> devhost(const TempDir& dir, const std::vector<std::string>& args) {
  ChildProcess process(QV_DEVHOST_EXE, args, dir / "devhost.log");
  auto lines = process.read_lines();
  return {lines, process.wait()};
}

TEST(Publish, SignsEveryManifestAndMovesToANewKeyWithAStatement) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  const auto patches = (dir / "data" / "patches").string();
  const auto manifest_path = dir / "data" / "patches" / "manifest.json";
  const auto signature_path = dir / "data" / "patches" / "manifest.json.sig";
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", patches}), 0);
  SignatureFile first = parse_signature_file(read_file(signature_path));
  EXPECT_TRUE(ed25519_verify(first.key, manifest_message(read_file(manifest_path)), first.signature));
  EXPECT_TRUE(first.rotations.empty());
  EXPECT_EQ(decode_json_body(read_file(manifest_path))["publication"], 1);
  // The key lives in the folder above the patch folder, readable by its owner only.
  EXPECT_EQ(std::filesystem::status(dir / "data" / "signing-key").permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const auto [printed, status] = devhost(dir, {"fingerprint", "--data", (dir / "data").string()});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed, std::vector<std::string>{key_fingerprint(first.key)});

  // The same key signs the next publication, which counts one up.
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=2", "--patches", patches}), 0);
  const SignatureFile second = parse_signature_file(read_file(signature_path));
  EXPECT_EQ(second.key, first.key);
  EXPECT_EQ(decode_json_body(read_file(manifest_path))["publication"], 2);

  // A new key, which the old one vouches for; the published manifest is published again under it.
  EXPECT_EQ(devhost(dir, {"rotate-key", "--data", (dir / "data").string()}).second, 0);
  const SignatureFile rotated = parse_signature_file(read_file(signature_path));
  EXPECT_NE(rotated.key, first.key);
  EXPECT_TRUE(ed25519_verify(rotated.key, manifest_message(read_file(manifest_path)), rotated.signature));
  ASSERT_EQ(rotated.rotations.size(), 1u);
  EXPECT_EQ(rotated.rotations[0].previous, first.key);
  EXPECT_TRUE(ed25519_verify(first.key, rotation_message(first.key, rotated.key), rotated.rotations[0].signature));
  EXPECT_EQ(decode_json_body(read_file(manifest_path))["publication"], 3);

  // Each later key joins the chain in the manifest, oldest first, so that a player who pinned the
  // first key follows; the signature file keeps the newest statement alone, in the form that
  // launchers reading one statement take (three lines and one statement of two).
  std::vector<PublicKey> keys = {first.key, rotated.key};
  for (int more = 0; more < 2; ++more) {
    EXPECT_EQ(devhost(dir, {"rotate-key", "--data", (dir / "data").string()}).second, 0);
    keys.push_back(parse_signature_file(read_file(signature_path)).key);
  }
  const std::string text = read_file(signature_path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  const SignatureFile again = parse_signature_file(text);
  ASSERT_EQ(again.rotations.size(), 1u);
  EXPECT_EQ(again.rotations[0].previous, keys[2]);
  EXPECT_TRUE(ed25519_verify(keys[2], rotation_message(keys[2], again.key), again.rotations[0].signature));
  const std::string bytes = read_file(manifest_path);
  EXPECT_TRUE(ed25519_verify(again.key, manifest_message(bytes), again.signature));
  const std::vector<KeyRotation> chain = signed_members(bytes).rotations;
  ASSERT_EQ(chain.size(), 3u);
  for (std::size_t step = 0; step < chain.size(); ++step) {
    EXPECT_EQ(chain[step].previous, keys[step]);
    EXPECT_TRUE(ed25519_verify(keys[step], rotation_message(keys[step], keys[step + 1]), chain[step].signature));
  }
  // A player who pinned the first key follows all three changes; one who followed each change
  // needs only the signature file's statement.
  for (const std::size_t pinned : {std::size_t{0}, std::size_t{2}}) {
    KeyPins pins{.hosts = {{"host.example", {.key = keys[pinned]}}}};
    EXPECT_TRUE(decide_manifest_trust({"host.example", bytes, text}, {}, pins).is_signed) << pinned;
    EXPECT_EQ(pins.hosts["host.example"].key, again.key);
  }

  // Unsigned on request: no signature file is left that would no longer fit.
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=3", "--patches", patches, "--unsigned"}), 0);
  EXPECT_FALSE(std::filesystem::exists(signature_path));
}

// The invite link names the address friends reach the host at and the key's fingerprint, nothing
// else; an address a link cannot carry is refused.
TEST(Publish, InvitePrintsOneLinkWithTheAddressAndTheKey) {
  TempDir dir;
  const auto data = (dir / "data").string();
  EXPECT_EQ(devhost(dir, {"invite", "gamebox", "--data", data}).second, 1);  // no key yet
  write_file(dir / "build" / "Quarnvale.exe", "x");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", data + "/patches"}), 0);
  const std::string key = devhost(dir, {"fingerprint", "--data", data}).first.at(0);

  for (const auto& [address, server] : std::vector<std::pair<std::string, std::string>>{
           {"gamebox", "gamebox"}, {"192.168.1.20:9000", "http://192.168.1.20:9000"}, {"[::1]", "[::1]"}}) {
    const auto [printed, status] = devhost(dir, {"invite", address, "--data", data});
    EXPECT_EQ(status, 0) << address;
    ASSERT_EQ(printed.size(), 1u) << address;
    const auto link = parse_invite_link(printed[0]);
    ASSERT_TRUE(link) << printed[0];
    EXPECT_EQ(link->server_address(), server);
    EXPECT_EQ(link->fingerprint, key);
    EXPECT_EQ(printed[0].find("password"), std::string::npos);
  }
  for (const char* unusable : {"http://gamebox", "game box", "gamebox/x", "gamebox:0", "a\"b"}) {
    const auto [printed, status] = devhost(dir, {"invite", unusable, "--data", data});
    EXPECT_EQ(status, 2) << unusable;
    EXPECT_TRUE(printed.empty()) << unusable;
  }
  EXPECT_EQ(devhost(dir, {"invite", "--data", data}).second, 2);
}

// A signed manifest says when it was signed and until when it holds: a week unless --valid-for
// says otherwise; an unsigned one says neither. A host that serves signs it again half-way, with a
// publication of its own, and launchers take it.
TEST(Publish, ASignedManifestHoldsForItsValidityAndTheServingHostSignsItAgain) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  const auto patches = (dir / "data" / "patches").string();
  const auto manifest_path = dir / "data" / "patches" / "manifest.json";
  const auto span_of = [&] {
    const Json manifest = decode_json_body(read_file(manifest_path));
    const auto signed_at = parse_utc_stamp(manifest.value("signed_at", ""));
    const auto expires = parse_utc_stamp(manifest.value("expires", ""));
    if (!signed_at || !expires) return std::chrono::seconds(-1);
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *signed_at), std::chrono::minutes(5));
    return std::chrono::seconds(*expires - *signed_at);
  };
  const std::vector<std::pair<std::vector<std::string>, std::chrono::seconds>> cases = {
      {{}, std::chrono::days(7)},
      {{"--valid-for", "12h"}, std::chrono::hours(12)},
      {{"--valid-for=2w"}, std::chrono::days(14)},
      {{"--valid-for", "90s"}, std::chrono::seconds(90)},
      {{"--unsigned"}, std::chrono::seconds(-1)},
  };
  for (const auto& [extra, span] : cases) {
    std::vector<std::string> args = {(dir / "build").string(), "--version=1", "--patches", patches};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(publish(dir, args), 0) << read_file(dir / "publish.log");
    EXPECT_EQ(span_of(), span) << (extra.empty() ? "default" : extra[0]);
  }
  for (const char* unusable : {"0d", "7", "d", "-1h", "1.5h", "7 d", "99999999999999w"}) {
    EXPECT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", patches, "--valid-for", unusable}), 2)
        << unusable;
  }

  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", patches, "--valid-for", "4s"}), 0);
  const std::int64_t published = decode_json_body(read_file(manifest_path))["publication"];
  testing_support::DevhostProcess host(dir / "data", dir / "serve.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Json again;
  while (std::chrono::steady_clock::now() < deadline) {
    again = decode_json_body(read_file(manifest_path));
    if (again["publication"].get<std::int64_t>() > published) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(again["publication"].get<std::int64_t>(), published) << read_file(dir / "serve.log");
  EXPECT_EQ(span_of(), std::chrono::seconds(4));
  const std::string bytes = read_file(manifest_path);
  const SignatureFile file = parse_signature_file(read_file(dir / "data" / "patches" / "manifest.json.sig"));
  EXPECT_TRUE(ed25519_verify(file.key, manifest_message(bytes), file.signature));
}

// The serving host's signing again and a publication take turns at the manifest and its signature,
// through one lock file in the data folder: while it is held, the host leaves a due manifest for
// later and a publication waits, each saying so; neither writes meanwhile.
TEST(Publish, TheServingHostAndAPublicationTakeTurnsAtTheManifest) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  const auto patches = (dir / "data" / "patches").string();
  const auto manifest_path = dir / "data" / "patches" / "manifest.json";
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", patches, "--valid-for", "2s"}), 0);
  const std::string first = read_file(manifest_path);
  const auto says = [&](const char* log, const char* words) {
    return testing_support::eventually([&] { return read_file(dir / log).find(words) != std::string::npos; });
  };

  std::optional<FileLock> held(std::in_place, dir / "data" / "publish.lock");
  testing_support::DevhostProcess host(dir / "data", dir / "serve.log");
  ASSERT_TRUE(says("serve.log", "once the publication under way is done")) << read_file(dir / "serve.log");
  ChildProcess publisher(QV_DEVHOST_EXE, {"publish", (dir / "build").string(), "--version=2", "--patches", patches},
                         dir / "publish.log");
  ASSERT_TRUE(says("publish.log", "waiting for")) << read_file(dir / "publish.log");
  EXPECT_EQ(read_file(manifest_path), first);

  held.reset();
  publisher.read_lines();
  ASSERT_EQ(publisher.wait(), 0) << read_file(dir / "publish.log");
  const Json published = decode_json_body(read_file(manifest_path));
  EXPECT_EQ(published["version"], "2");
  const SignatureFile file = parse_signature_file(read_file(dir / "data" / "patches" / "manifest.json.sig"));
  EXPECT_TRUE(ed25519_verify(file.key, manifest_message(read_file(manifest_path)), file.signature));
}

// A publication that cannot replace the manifest leaves the signature of the manifest still
// served: a signature beside a manifest it does not fit would refuse every player until the next
// publication.
TEST(Publish, AManifestThatCannotBeReplacedKeepsItsOwnSignature) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  const auto patches = (dir / "data" / "patches").string();
  const auto manifest_path = dir / "data" / "patches" / "manifest.json";
  const auto signature_path = dir / "data" / "patches" / "manifest.json.sig";
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=1", "--patches", patches}), 0);
  const std::string served = read_file(manifest_path);
  const std::string signature = read_file(signature_path);

  // The manifest's place holds a folder with something in it, which no rename replaces.
  std::filesystem::rename(manifest_path, dir / "served-manifest.json");
  write_file(manifest_path / "in-the-way", "x");
  EXPECT_NE(publish(dir, {(dir / "build").string(), "--version=2", "--patches", patches}), 0);
  EXPECT_EQ(read_file(signature_path), signature);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "data" / "patches")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }

  std::filesystem::remove_all(manifest_path);
  std::filesystem::rename(dir / "served-manifest.json", manifest_path);
  const SignatureFile file = parse_signature_file(read_file(signature_path));
  EXPECT_TRUE(ed25519_verify(file.key, manifest_message(served), file.signature));
}

// A coming build sits beside the current one in the manifest, signed with it, until it goes live.
TEST(Publish, AComingBuildIsAnnouncedThenGoesLive) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "one");
  const auto patches = (dir / "data" / "patches").string();
  const auto manifest_path = dir / "data" / "patches" / "manifest.json";
  // Nothing current yet: a coming build needs one beside it.
  EXPECT_NE(publish(dir, {(dir / "build").string(), "--version", "1.1", "--patches", patches, "--upcoming"}), 0);
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.0", "--patches", patches}), 0);
  Json before = decode_json_body(read_file(manifest_path));
  before["host_note"] = "kept";
  write_file(manifest_path, before.dump(2));

  write_file(dir / "build" / "Quarnvale.exe", "two");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version", "1.1", "--patches", patches, "--upcoming"}), 0)
      << read_file(dir / "publish.log");
  Json announced = decode_json_body(read_file(manifest_path));
  // The current build stands as it was; every key it had is kept, but for the count and the times of
  // this signing (a second may have passed since the last one).
  for (const auto& item : before.items()) {
    if (item.key() != "publication" && item.key() != "signed_at" && item.key() != "expires") {
      EXPECT_EQ(announced[item.key()], item.value()) << item.key();
    }
  }
  EXPECT_EQ(announced["publication"], 2);
  const Json coming = announced["upcoming"];
  EXPECT_EQ(coming["version"], "1.1");
  EXPECT_EQ(coming["filename"], "quarnvale-1.1.zip");
  EXPECT_EQ(coming["sha256"], sha256_hex(read_file(dir / "data" / "patches" / "quarnvale-1.1.zip")));
  for (const char* key : {"size_bytes", "exe_relative", "stub", "product", "index_filename", "index_sha256"}) {
    EXPECT_TRUE(coming.contains(key)) << key;
  }
  EXPECT_FALSE(coming.contains("publication"));
  // Signed over the bytes that hold the coming build.
  const SignatureFile signature = parse_signature_file(read_file(dir / "data" / "patches" / "manifest.json.sig"));
  EXPECT_TRUE(ed25519_verify(signature.key, manifest_message(read_file(manifest_path)), signature.signature));

  // Only the version announced goes live.
  EXPECT_NE(devhost(dir, {"go-live", "1.2", "--patches", patches}).second, 0);
  EXPECT_EQ(read_file(dir / "devhost.log").find("announces no coming build 1.2") != std::string::npos, true);
  ASSERT_EQ(devhost(dir, {"go-live", "1.1", "--patches", patches}).second, 0) << read_file(dir / "devhost.log");
  const Json live = decode_json_body(read_file(manifest_path));
  EXPECT_FALSE(live.contains("upcoming"));
  EXPECT_EQ(live["host_note"], "kept");
  EXPECT_EQ(live["publication"], 3);
  for (const auto& item : coming.items()) EXPECT_EQ(live[item.key()], item.value()) << item.key();
  const SignatureFile resigned = parse_signature_file(read_file(dir / "data" / "patches" / "manifest.json.sig"));
  EXPECT_TRUE(ed25519_verify(resigned.key, manifest_message(read_file(manifest_path)), resigned.signature));
}

TEST(Publish, DefaultsToAFullBuildOfQuarnvaleExe) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  ASSERT_EQ(publish(dir, {(dir / "build").string(), "--version=2", "--patches", (dir / "patches").string()}), 0);
  const Json manifest = decode_json_body(read_file(dir / "patches" / "manifest.json"));
  EXPECT_EQ(manifest["exe_relative"], "Quarnvale.exe");
  EXPECT_EQ(manifest["stub"], false);
}

TEST(Publish, RefusesWhatWouldNotMakeAUsableBuild) {
  TempDir dir;
  write_file(dir / "build" / "Quarnvale.exe", "x");
  std::filesystem::create_directories(dir / "empty");
  const std::string patches = (dir / "patches").string();
  const std::string build = (dir / "build").string();
  const std::vector<std::vector<std::string>> cases = {
      {build, "--version", "../escape", "--patches", patches},  // the version names the archive file
      {build, "--version", "a/b", "--patches", patches},
      {build, "--version", "..", "--patches", patches},
      {build, "--version", "0.0.0", "--patches", patches},  // reads as "nothing published"
      {build, "--patches", patches},
      {(dir / "missing").string(), "--version", "1", "--patches", patches},
      {(dir / "empty").string(), "--version", "1", "--patches", patches},
  };
  for (const auto& args : cases) {
    EXPECT_NE(publish(dir, args), 0) << args[1] << " " << args[2];
    EXPECT_FALSE(std::filesystem::exists(dir / "patches" / "manifest.json"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.zip"));
}

}  // namespace
}  // namespace qv
