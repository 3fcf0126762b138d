#include "install/archive/fresh_tree_writer.h"

#include <cerrno>
#include <utility>

namespace qv {

// The writer is POSIX only: on Windows the extraction takes libarchive's writer and calls none of these.
bool FreshTreeWriter::available() { return false; }

FreshTreeWriter::FreshTreeWriter(std::filesystem::path root) : root_(std::move(root)) {}

FreshTreeWriter::~FreshTreeWriter() = default;

void FreshTreeWriter::make_parents(const std::string&, const std::string& name) { fail(name, ENOSYS); }
void FreshTreeWriter::make_folder(const std::string&, const std::string& name, unsigned, const Times&) {
  fail(name, ENOSYS);
}
void FreshTreeWriter::make_link(const std::string&, const std::string& name, const std::string&, const Times&) {
  fail(name, ENOSYS);
}
void FreshTreeWriter::open_file(const std::string&, const std::string& name, unsigned) { fail(name, ENOSYS); }
void FreshTreeWriter::write(const void*, std::size_t, std::int64_t) { fail(file_name_, ENOSYS); }
void FreshTreeWriter::close_file(const Times&) {}
void FreshTreeWriter::finish() {}

}  // namespace qv
