// What the filter programs share around their run: the invocation CUPS makes, read from the
// arguments and the environment. They write their messages with writeMessageLine
// (message_text.h).
#pragma once

#include <string_view>

#include "print/filter_job.h"

namespace wm {

// The arguments after the program's name, $PPD and $FINAL_CONTENT_TYPE; standard input and
// output.
FilterInvocation filterInvocationOf(int argc, char** argv);

}  // namespace wm
