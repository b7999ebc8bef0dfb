// What the two filter programs share around their run: the invocation CUPS makes, read from the
// arguments and the environment, and the one writer of message lines to standard error.
#pragma once

#include <string_view>

#include "print/filter_job.h"

namespace wm {

// The arguments after the program's name, $PPD and $FINAL_CONTENT_TYPE; standard input and
// output.
FilterInvocation filterInvocationOf(int argc, char** argv);

// Writes messageLine(level, text) to standard error whole (the only writer of standard error in
// the filters).
void writeFilterMessage(MessageLevel level, std::string_view text);

}  // namespace wm
