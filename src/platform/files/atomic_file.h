// Files written whole or not at all: the bytes go to a new temporary file in the target's folder
// and are renamed onto the target only when every write succeeded. Whatever sits at the target
// (a file, a link planted by someone else) is replaced, never written through.
#pragma once

#include <cstddef>
#include <string>

namespace wm {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  // Abandons an uncommitted file: the temporary file is removed, the target is untouched.
  ~AtomicFile();

  // Creates the temporary file beside `targetPath` (exclusively, permissions 0666 less the
  // umask). False when it cannot be created.
  bool open(const std::string& targetPath);
  // Writes all `size` bytes or reports false; after a failure every later call fails too.
  bool write(const void* data, std::size_t size);
  // Closes the temporary file and renames it onto the target. False (and the target untouched)
  // when any write failed, the close failed or the rename failed.
  bool commit();

  bool failed() const { return failed_; }

 private:
  void abandon() noexcept;

  int fd_ = -1;
  bool failed_ = false;
  std::string tempPath_;
  std::string targetPath_;
};

// Convenience for small files: the whole content in one call. True when committed.
bool writeFileAtomically(const std::string& targetPath, const void* data, std::size_t size);

}  // namespace wm
