#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/), the reproducers of past faults
among them, and the reproducers of faults not yet fixed (pending/<target>/). Run from anywhere;
existing files of the same name are replaced. Inputs that libFuzzer saved are added to the folders
by hand, not through this script."""

import io
import json
import os
import stat
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, target, name, data):
    folder = os.path.join(HERE, kind, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def zip_bytes(entries, zip64=False):
    """entries: (name, bytes or None for a folder, link target or None)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as archive:
        for name, content, link in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            if link is not None:
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                archive.writestr(info, link)
            elif content is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
            else:
                info.create_system = 3
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                with archive.open(info, "w", force_zip64=zip64) as out:
                    out.write(content)
    return buffer.getvalue()


def utf8_flagged_name_zip(raw_name):
    """A stored entry whose name is flagged UTF-8 but holds `raw_name` as it is."""
    content = b"x"
    crc = __import__("zlib").crc32(content)
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0x800, 0, 0, 0, crc, 1, 1, len(raw_name), 0)
    local += raw_name + content
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0x800, 0, 0, 0, crc, 1, 1,
                          len(raw_name), 0, 0, 0, 0, 0, 0) + raw_name
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def zip64_wrapping_end(directory_offset, directory_size):
    """Only end records: a ZIP64 end record whose directory offset plus size wraps past 2^64."""
    record = struct.pack("<4sQHHIIQQQQ", b"PK\x06\x06", 44, 45, 45, 0, 0, 1, 1, directory_size, directory_offset)
    locator = struct.pack("<4sIQI", b"PK\x06\x07", 0, 0, 1)
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return record + locator + end


def fake_end_in_comment(archive):
    """`archive` whose comment holds a second end record claiming a directory of 4 GiB entries."""
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 0, 0, 0, 0, 0xFFFFFFF0, 0xFFFFFFF0,
                          3, 0, 0, 0, 0, 0, 0) + b"big"
    comment_start = len(archive)
    fake_end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central), comment_start, 0)
    comment = central + fake_end
    return archive[:-2] + struct.pack("<H", len(comment)) + comment


def json_seeds():
    config = {"auth_url": "http://127.0.0.1:8787", "game_host": "127.0.0.1", "game_port": 8788,
              "game_health_url": "http://127.0.0.1:8789/health", "patches_url": "http://127.0.0.1:8790",
              "client_exe": "", "client_args_extra": ["-windowed"], "last_username": "ålice",
              "remember_username": True, "remember_server": True, "installed_version": "1.4.0",
              "product": "Quarnvale", "extra": {"nested": [1, 2.5, None, False]}}
    manifest = {"product": "Quarnvale", "version": "1.4.0", "filename": "builds/quarnvale-1.4.0.zip",
                "sha256": "ab" * 32, "size_bytes": 1048576, "exe_relative": "Game/Quarnvale.exe", "stub": False}
    for target in ("json_body_fuzz", "config_load_fuzz", "version_record_fuzz", "manifest_checks_fuzz"):
        put("corpus", target, "config.json", json.dumps(config, indent=2))
        put("corpus", target, "manifest.json", json.dumps(manifest))
        put("corpus", target, "bom-and-blanks.json", b"\xef\xbb\xbf \r\n{\"version\": \"0.0.0\"}\n\t")
        put("corpus", target, "empty.json", b"")
        put("corpus", target, "array.json", b"[1, \"two\", {\"3\": [true]}]")
        put("corpus", target, "not-utf8.json", b"{\"name\": \"\xff\xfe\"}")
        put("corpus", target, "broken.json", b"{\"version\": \"1.0\",")
        put("corpus", target, "escapes.json", b"{\"k\\u00e9y\": \"\\ud83d\\ude00 \\n \\u0000\", \"n\": -0.0e-5}")
        put("corpus", target, "large-numbers.json", b"{\"a\": 18446744073709551615, \"b\": -9223372036854775808,"
                                                    b" \"c\": 1.7976931348623157e308, \"d\": 5e-324}")
        # A number too large for a double.
        put("corpus", target, "number-overflow.json", b"{\"game_port\": 1e400}")
    # Nesting far deeper than any real document, from the network and from a file.
    for target in ("json_body_fuzz", "config_load_fuzz"):
        put("corpus", target, "deep-nesting.json", b"{\"deep\": " + b"[" * 30000 + b"]" * 30000 + b"}")
    put("corpus", "json_body_fuzz", "error-body.json", b"{\"detail\": [{\"loc\": [\"body\"], \"msg\": \"bad\"}]}")
    put("corpus", "json_body_fuzz", "error-body-number-overflow.json", b"{\"detail\": 1e400}")
    put("corpus", "manifest_checks_fuzz", "size-as-text.json", b"{\"filename\": \"b.zip\", \"version\": \"2\","
                                                              b" \"size_bytes\": \" 2048 \"}")
    put("corpus", "manifest_checks_fuzz", "size-as-float.json", b"{\"filename\": \"b.zip\", \"version\": \"2\","
                                                               b" \"size_bytes\": 1048576.0}")
    put("corpus", "manifest_checks_fuzz", "stub.json", b"{\"filename\": \"..\\\\\", \"version\": 3,"
                                                      b" \"stub\": true, \"exe_relative\": \"\"}")
    for name in ("D:x.dll", "builds/CON", "builds\\\\x.zip. ", "a/b:stream"):
        put("corpus", "manifest_checks_fuzz", "local-name-" + name.replace("/", "_").replace("\\", "_").replace(":", "_")
            .replace(" ", "_") + ".json", json.dumps({"filename": name, "version": "2"}))


def endpoint_seeds():
    seeds = {
        "host": "gamebox\n{}",
        "host-with-port": " gamebox:80 \n{\"game_port\": 9000}",
        "health-url": "http://gamebox:8789/health\n",
        "https-with-port": "https://gamebox:443/\n{\"game_port\": \"7777\"}",
        "url-with-path": "http://gamebox:80/api",
        "ipv6": "http://[::1]:9000\n{\"game_port\": null}",
        "blank": "   \n{\"auth_url\": \"http://kept\"}",
        "scheme-only": "http://\n{}",
    }
    for name, text in seeds.items():
        put("corpus", "endpoints_fuzz", name, text)
    unusable = {
        "port-of-letters": "http://gamebox:abc",
        "space": "a b",
        "query": "http://gamebox?x=1",
        "unclosed-bracket": "http://[::1",
        "user-at-host": "user@host",
        "port-too-large": "http://gamebox:70000",
        "game-port-overflow": "gamebox\n{\"game_port\": 1e300}",
        "game-port-negative": "gamebox\n{\"game_port\": -5}",
    }
    for name, text in unusable.items():
        put("corpus", "endpoints_fuzz", name, text)


def provider_input(front, picks):
    """An input for FuzzedDataProvider: strings are read from the start (`front`), numbers and
    choices from the end (`picks`, the first pick being the last byte)."""
    return bytes(front) + bytes(reversed(picks))


def wording_seeds():
    allowed = "abcdefghijklmnopqrstuvwxyz0123456789.-:"

    def host(text):
        return bytes(allowed.index(c) for c in text) + b"\\x"

    def connect(host_text, code_pick, port, ms, reason_pick=0):
        picks = [0, code_pick, port >> 8, port & 0xFF, (ms >> 16) & 0xFF, (ms >> 8) & 0xFF, ms & 0xFF, reason_pick]
        return provider_input(host(host_text), picks)

    put("corpus", "failure_wording_fuzz", "message", b"HTTP 403: Registration is disabled\x01")
    put("corpus", "failure_wording_fuzz", "message-not-found", b"HTTP 404: {\"detail\": \"Not Found\"}\x01")
    put("corpus", "failure_wording_fuzz", "connect-refused", connect("gamebox", 0, 8787, 0))
    put("corpus", "failure_wording_fuzz", "timed-out", connect("gamebox", 2, 8787, 0))
    # libcurl's text names host, port and time; any of them can hold a trigger of the wording rules.
    put("corpus", "failure_wording_fuzz", "connect-after-401-ms", connect("gamebox", 0, 8787, 401))
    put("corpus", "failure_wording_fuzz", "connect-after-2403-ms", connect("gamebox", 0, 8787, 2403))
    put("corpus", "failure_wording_fuzz", "connect-port-14030", connect("gamebox", 0, 14030, 3))
    put("corpus", "failure_wording_fuzz", "resolve-json-host", connect("json-cdn", 1, 8790, 0))
    put("corpus", "failure_wording_fuzz", "resolve-invalid-host", connect("gamebox.invalid", 1, 8787, 0))


def zip_seeds():
    plain = [("readme.txt", b"hello\n" * 20, None), ("data/", None, None), ("data/level.bin", bytes(range(256)), None)]
    single_top = [("top/", None, None), ("top/Quarnvale.exe", b"MZ client", None), ("top/.DS_Store", b"", None)]
    link_inside = [("lib/libgame.so.1", b"code", None), ("lib/libgame.so", None, "libgame.so.1")]
    for target in ("zip_extract_fuzz", "zip_install_fuzz"):
        put("corpus", target, "plain.zip", zip_bytes(plain))
        put("corpus", target, "single-top-folder.zip", zip_bytes(single_top))
        put("corpus", target, "link-inside.zip", zip_bytes(link_inside))
        put("corpus", target, "zip64.zip", zip_bytes([("big.bin", b"z" * 4000, None)], zip64=True))
        put("corpus", target, "slip.zip", zip_bytes([("ok.txt", b"1", None), ("../evil.txt", b"2", None)]))
        put("corpus", target, "backslash-slip.zip", zip_bytes([("..\\evil.txt", b"2", None)]))
        put("corpus", target, "absolute.zip", zip_bytes([("/tmp/evil.txt", b"2", None)]))
        put("corpus", target, "link-out.zip", zip_bytes([("l", None, "../../outside")]))
        put("corpus", target, "through-link.zip", zip_bytes([("d", None, "."), ("d/../../x", b"2", None)]))
        put("corpus", target, "not-a-zip.zip", b"PK\x03\x04 this is not an archive")
        # Entries that name the destination itself.
        put("corpus", target, "dot-entry.zip", zip_bytes([(".", b"x", None)]))
        put("corpus", target, "empty-name.zip", utf8_flagged_name_zip(b""))
        put("corpus", target, "utf8-flag-bad-bytes.zip", utf8_flagged_name_zip(b"\xff\xfe"))
        # End records whose directory offset and size wrap past 2^64.
        put("corpus", target, "zip64-directory-wraps.zip", zip64_wrapping_end(2**64 - 2**32 + 16, 2**32))
        put("corpus", target, "zip64-directory-huge.zip", zip64_wrapping_end(16, 2**64 - 8))
        # Names whose depth or length would make every path test cost far more than the archive.
        put("corpus", target, "deep-entry.zip", zip_bytes([("d/" * 1050 + "f", b"x", None)]))
        put("corpus", target, "long-entry.zip", zip_bytes([("n" * 5000, b"x", None)]))
        # Filters around the archive, one of which would start an outside program.
        put("corpus", target, "gzip-around-zip.zip", __import__("gzip").compress(zip_bytes(plain), mtime=0))
        put("corpus", target, "lrzip-magic.zip", b"LRZI\x00\x06" + bytes(64))
        # An end record planted in the archive comment, behind the real one.
        put("corpus", target, "end-record-in-comment.zip", fake_end_in_comment(zip_bytes(plain)))
    # A link that stays inside the staging folder but leaves Game once the lone top folder is unwrapped.
    put("corpus", "zip_install_fuzz", "collapse-link-out.zip",
        zip_bytes([("top/", None, None), ("top/Quarnvale.exe", b"MZ", None), ("top/l", None, "../victim.txt")]))


def index_seeds():
    row = {"path": "Data/a.txt", "kind": "file", "size": 5, "sha256": "ab" * 32, "executable": False,
           "header_offset": 0, "fetch_length": 60, "method": 8, "compressed_size": 7}
    rows = [{"path": "Data", "kind": "folder"}, row, {"path": "current", "kind": "link", "target": "Data/a.txt"}]
    seeds = {
        "whole.json": {"format": 1, "entries": rows},
        "under-link.json": {"format": 1, "entries": rows + [dict(row, path="current/x")]},
        "link-out.json": {"format": 1, "entries": [{"path": "l", "kind": "link", "target": "../../etc"}]},
        "dot-dot.json": {"format": 1, "entries": [dict(row, path="a/../../b")]},
        "twice.json": {"format": 1, "entries": [row, row]},
        "record-name.json": {"format": 1, "entries": [dict(row, path="installed_files.json")]},
        "beyond-archive.json": {"format": 1, "entries": [dict(row, header_offset=2**62, fetch_length=2**62)]},
        "other-format.json": {"format": 2, "entries": rows},
        "link-chain.json": {"format": 1, "entries": rows + [{"path": "Data/up", "kind": "link", "target": ".."},
                                                            {"path": "esc", "kind": "link", "target": "Data/up/.."}]},
        "file-as-folder.json": {"format": 1, "entries": rows + [dict(row, path="Data/a.txt/b")]},
        "links-inside.json": {"format": 1, "entries": rows + [{"path": "Data/top", "kind": "link", "target": ".."},
                                                              {"path": "l2", "kind": "link", "target": "current"}]},
    }
    for name, document in seeds.items():
        put("corpus", "file_index_fuzz", name, json.dumps(document, indent=2))
    # The chunk rows of one file: its other members on the first line, its list of chunks after it.
    k = 16384
    members = '"size": %d, "header_offset": 0, "fetch_length": %d, "method": %d, "compressed_size": %d, "data_offset": 40'
    chunk_seeds = {
        "stored.txt": (members % (2 * k + 10, 2 * k + 70, 0, 2 * k + 10),
                       [[k, k, "b" * 32], [k, k, "c" * 32], [10, 10, "d" * 32]]),
        "deflated.txt": (members % (2 * k + 10, 200, 8, 120), [[k, 50, "b" * 32], [k, 50, "c" * 32], [10, 20, "d" * 32]]),
        "short-sum.txt": (members % (2 * k + 10, 2 * k + 70, 0, 2 * k + 10), [[k, k, "b" * 32], [k, k, "c" * 32]]),
        "beyond-archive.txt": (members.replace('"header_offset": 0', '"header_offset": 16777000') % (k, k + 60, 0, k),
                               [[k, k, "b" * 32]]),
        "many-tiny.txt": (members % (10, 70, 0, 10), [[1, 1, "b" * 32]] * 10),
    }
    for name, (line, chunks) in chunk_seeds.items():
        put("corpus", "index_chunks_fuzz", name, line + "\n" + json.dumps(chunks))
    # The heads that cut an index into parts: end to end, overlapping, an empty part, an index too large.
    d = "a" * 64
    head_seeds = {
        "two-parts.json": {"format": 1, "parts_file": "g.parts", "parts_size": 10,
                           "parts": [[0, 4, d, 0, 1], [4, 6, d, 120, 2]]},
        "overlap.json": {"format": 1, "parts_file": "g.parts", "parts_size": 10,
                         "parts": [[0, 4, d, 0, 1], [3, 7, d, 0, 1]]},
        "empty-part.json": {"format": 1, "parts_file": "g.parts", "parts_size": 10,
                            "parts": [[0, 0, d, 0, 0], [0, 10, d, 0, 1]]},
        "huge-index.json": {"format": 1, "parts_file": "g.parts", "parts_size": 99999999999, "parts": []},
        "parts-elsewhere.json": {"format": 1, "parts_file": "../g.parts", "parts_size": 10, "parts": [[0, 10, d, 0, 1]]},
    }
    for name, document in head_seeds.items():
        put("corpus", "index_head_fuzz", name, json.dumps(document))
    # The deltas from the fuzz target's own index of three rows (its digest is not known here, so
    # most are refused as for another index; the fuzzer finds its way past that check by the rest).
    f = "0" * 64
    delta_seeds = {
        "keep-all.json": {"format": 1, "from": f, "steps": [["keep", 3, 0]]},
        "drop-add.json": {"format": 1, "from": f, "steps": [["keep", 1, 0], ["drop", 1], ["add", {"path": "Data/c.txt",
                          "kind": "file"}], ["keep", 1, 5]]},
        "past-end.json": {"format": 1, "from": f, "steps": [["keep", 4, 0]]},
        "deep.json": {"format": 1, "from": f, "steps": [["add", {"path": [[[[[1]]]]]}]]},
    }
    for name, document in delta_seeds.items():
        put("corpus", "index_delta_fuzz", name, json.dumps(document))


def signature_seeds():
    """The signature file beside the manifest: plain, with CR LF, with chains of rotation statements up
    to the most a file may carry and one past it, and cut off inside its signature."""
    import base64
    key = base64.b64encode(bytes(range(32))).decode()
    signature = base64.b64encode(bytes(range(64))).decode()

    def file(rotations, end="\n"):
        lines = ["quarnvale-signature 1", "key " + key, "signature " + signature]
        for _ in range(rotations):
            lines += ["previous-key " + key, "rotation-signature " + signature]
        return "".join(line + end for line in lines)

    put("corpus", "signature_file_fuzz", "plain", file(0))
    put("corpus", "signature_file_fuzz", "crlf", file(0, "\r\n"))
    put("corpus", "signature_file_fuzz", "rotation", file(1))
    put("corpus", "signature_file_fuzz", "rotation-chain", file(2))
    put("corpus", "signature_file_fuzz", "rotations-at-most", file(8))
    put("corpus", "signature_file_fuzz", "rotations-too-many", file(9))
    put("corpus", "signature_file_fuzz", "truncated", file(0)[:-49] + "\n")


if __name__ == "__main__":
    signature_seeds()
    json_seeds()
    index_seeds()
    endpoint_seeds()
    wording_seeds()
    zip_seeds()
