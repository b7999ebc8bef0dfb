# Warnings for our own code, one per line with why it matters here.
set(WM_WARNINGS
  -Wall
  -Wextra
  -Wconversion          # narrowing is where the exact arithmetic rules live: keep every one visible
  -Wsign-conversion     # unsigned products are deliberate; make each one explicit
  -Wshadow
  -Wnon-virtual-dtor
  -Wold-style-cast      # casts stay greppable
  -Wdouble-promotion    # single-precision steps are part of the placement rules
  -Wformat=2
  -Wimplicit-fallthrough
)

# In CI (WM_WERROR, see scripts/test) a new warning fails the build instead of scrolling past.
if(WM_WERROR)
  list(APPEND WM_WARNINGS -Werror)
  # g++ 12 with AddressSanitizer reports "may be used uninitialized" inside libstdc++'s <regex>
  # (GCC bug 105616), which our tests use: still shown, but not fatal there.
  if(WM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND WM_WARNINGS -Wno-error=maybe-uninitialized)
  endif()
endif()

# Applies the project's warnings to one target.
function(wm_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${WM_WARNINGS}>)
endfunction()
