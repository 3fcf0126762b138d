#include "install/download/background_digest.h"

namespace qv {
namespace {

// Four blocks of the download's size: enough to ride over the hashing thread's pauses.
constexpr std::size_t BLOCKS_IN_FLIGHT = 4;

}  // namespace

BackgroundSha256::BackgroundSha256() : thread_([this] { hash_queued_blocks(); }) {}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundSha256::update(std::string_view bytes) {
  std::string block(bytes);
  update(block);
}

void BackgroundSha256::update(std::string& block) {
  if (block.empty()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_.size() < BLOCKS_IN_FLIGHT; });
    queued_.push_back(std::move(block));
    block.clear();
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
      block.clear();
    }
  }
  changed_.notify_all();
}

void BackgroundSha256::reset() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && !hashing_; });
  failure_ = nullptr;
  digest_.reset();
}

std::string BackgroundSha256::hex_digest() {
  std::unique_lock lock(mutex_);
  wait_until_idle(lock);
  return digest_.hex_digest();
}

void BackgroundSha256::wait_until_idle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return queued_.empty() && !hashing_; });
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundSha256::hash_queued_blocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopping, with nothing left
    std::string block = std::move(queued_.front());
    queued_.pop_front();
    hashing_ = true;
    const bool failed = failure_ != nullptr;
    lock.unlock();
    std::exception_ptr caught;
    try {
      if (!failed) digest_.update(block);
    } catch (...) {
      caught = std::current_exception();
    }
    lock.lock();
    if (caught) failure_ = caught;
    hashing_ = false;
    if (spare_.size() < BLOCKS_IN_FLIGHT) spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace qv
