// Where a preview's bytes go. What is at the path decides, as it would for cp:
// - nothing, or a regular file: a new file is written beside it and renamed into place only when
//   it is whole, so a failure leaves what was there (or nothing) and no partial file;
// - a link: followed to what it names, and the link kept (a link to nothing is refused);
// - a device, a pipe, a terminal, a socket: opened for writing and written into; the file itself
//   is never replaced (/dev/full stays a device, and reports its error);
// - "-": standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/result.h"
#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"

namespace wm {

class PngOutput {
 public:
  PngOutput() = default;

  // Writes all `size` bytes, or fails with fileNotWritten and the system's words.
  Status write(const std::uint8_t* data, std::size_t size);
  // After the last byte: a new file is put in place. A written-into file is left as it is.
  Status finish();
  // Whether the bytes go to a new file that is put in place only by finish().
  bool replacesWhole() const { return replacesWhole_; }
  // The path written to (the target of a link), or "standard output".
  const std::string& name() const { return name_; }

 private:
  friend Result<PngOutput> openPngOutput(const std::string& path);

  std::string name_;
  bool replacesWhole_ = false;
  AtomicFile newFile_;  // when replacesWhole_
  FileHandle stream_;   // otherwise (not owned for standard output: see borrowedFd_)
  int borrowedFd_ = -1;
};

// Opens the destination for `path` as described above. Fails with fileNotWritten: a folder, a
// link to nothing, a place where no file can be created, or an open that fails (the system's
// words in the detail). Opening a pipe waits for its reader, as any writer of a pipe does.
Result<PngOutput> openPngOutput(const std::string& path);

}  // namespace wm
