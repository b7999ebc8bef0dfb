// A private, seekable copy of a job that arrives on a pipe (the PDF reader needs to seek): an
// unnamed file in the spool folder ($TMPDIR, as CUPS sets it for filters), readable by this
// process alone and gone when closed; with no spool folder, an anonymous file in memory, so that
// nothing is ever written into a shared folder such as /tmp.
#pragma once

#include <optional>
#include <string>

#include "errors/result.h"
#include "platform/files/regular_file.h"

namespace wm {

// Copies everything `input` gives into a new private file and returns it, positioned at its
// start. In `folder`: made with O_TMPFILE (never linked), or where the file system lacks that,
// with mkstemp (mode 0600, created exclusively) and removed at once. Without a folder: a
// memfd. Fails with fileUnreadable (reading `input`) or fileNotWritten (making or writing the
// copy), the system's words in the detail.
Result<FileHandle> spoolPrivately(int input, const std::optional<std::string>& folder);

// Copies everything `input` gives to `output`, as it comes. Fails with fileUnreadable or
// fileNotWritten, the system's words in the detail.
Status copyAll(int input, int output);

}  // namespace wm
