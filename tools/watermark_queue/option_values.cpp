/*
 * Tells keys that lp hands on unchanged from those it would retype, looking at the first character
 * and then at two boolean words.
 */
#include "option_values.h"

#include <strings.h>

namespace wm::queue {

Status optionValueCarried(std::string_view key) {
  if (!key.empty() && key.front() == '{') {
    return Failure(Error::badArguments,
                   "lp reads a value that begins with { as a collection and drops it, so the job "
                   "prints as if it named no key");
  }
  // An exact "true" or "false" comes back as written.
  for (const std::string_view word : {std::string_view("true"), std::string_view("false")}) {
    // The sizes must match first, because strncasecmp looks at just word.size() characters:
    // "trueblue" would otherwise pass for "true".
    if (key.size() == word.size() && strncasecmp(key.data(), word.data(), word.size()) == 0 &&
        key != word) {
      return Failure(Error::badArguments,
                     "lp sends it as the boolean " + std::string(word) +
                         ", which reaches the filter in lowercase and finds no entry");
    }
  }
  return {};
}

}  // namespace wm::queue
