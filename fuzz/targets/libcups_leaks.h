// Leaks of libcups itself that the leak checker must not blame on the target. Include once, in a
// target that reads PPDs through libcups.
//
// _ppdOpen keeps a new copy of "UTF-8" for every *LanguageEncoding line without freeing the one
// before, so a PPD that repeats the line leaks a few bytes per repeat inside libcups (CUPS 2.4).
#pragma once

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdOpen\n"; }
