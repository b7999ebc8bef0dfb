// Which settings keys a job can name as the value of -o watermark-text=KEY or
// -o watermark-picture=KEY. lp, like every program that sends options through libcups, picks an
// option's IPP type from its value: a value that begins with "{" goes as a collection, which cupsd
// passes to no filter (the job prints as if it had not named a key), and one that reads "true" or
// "false" in any letter case goes as a boolean, which reaches the filter in lowercase. Quotes,
// backslashes, spaces, commas and other characters arrive as they were written.
#pragma once

#include <string_view>

#include "errors/result.h"

namespace wm::queue {

// Whether a job can name `key` with -o watermark-text=KEY. Fails with badArguments, its words
// saying why not ("lp reads a value that begins with { as a collection and drops it").
Status optionValueCarried(std::string_view key);

}  // namespace wm::queue
