#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Unpacks one ZIP entry from the bytes of its record as they arrive: the local header, then the
// data, stored or raw deflate. Anything after the data (a data descriptor, the gap to the next entry)
// is ignored. The sizes come from the central directory, which the local header may leave at 0.
class EntryUnpacker {
 public:
  using Sink = std::function<void(std::string_view)>;

  // What the bytes fed are: a whole entry's record (its local header first), or one chunk's packed
  // bytes alone, whose deflate stream may stop at a flush without its final block.
  enum class Framing { entry, chunk };

  // `method` must be stored (0) or deflate (8). Throws Failure for any other.
  EntryUnpacker(int method, std::int64_t compressed_size, std::int64_t size, Sink sink,
                Framing framing = Framing::entry);
  ~EntryUnpacker();
  EntryUnpacker(const EntryUnpacker&) = delete;
  EntryUnpacker& operator=(const EntryUnpacker&) = delete;

  // Takes the next bytes of the record. Throws Failure for a header that is not a local header, for
  // data that does not inflate, or for more content than `size`; rethrows what the sink throws.
  void feed(std::string_view bytes);
  // Throws Failure unless all the entry's data came and unpacked to exactly `size` bytes.
  void finish();
  // The entry's name as its local header says it is (entry_name_text of its bytes, flags and extra
  // fields); nothing until the header is in, for a chunk, or for a name that cannot be read.
  std::optional<std::string> header_name() const;

 private:
  void take_data(std::string_view data);
  [[noreturn]] static void damaged(const std::string& why);

  struct Inflater;
  int method_;
  Framing framing_;
  std::int64_t compressed_left_;
  std::int64_t size_;
  std::int64_t produced_ = 0;
  std::string header_;             // the local header while it arrives
  std::int64_t header_size_ = -1;  // known once its fixed part is in
  bool stream_ended_ = false;
  Sink sink_;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace qv
