# WM_CUPS_SERVERBIN: where this machine's CUPS keeps its filters and backends
# ($(cups-config --serverbin), else pkg-config's cups_serverbin, else /usr/lib/cups). The print
# filter is installed into its filter/ folder, and watermark-queue checks the filter there.
# Set it on the command line to override.
if(NOT WM_CUPS_SERVERBIN)
  find_program(WM_CUPS_CONFIG cups-config)
  if(WM_CUPS_CONFIG)
    execute_process(COMMAND ${WM_CUPS_CONFIG} --serverbin OUTPUT_VARIABLE wm_serverbin
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE wm_serverbin_status)
  endif()
  if(NOT wm_serverbin OR NOT wm_serverbin_status EQUAL 0)
    pkg_get_variable(wm_serverbin cups cups_serverbin)
  endif()
  if(NOT wm_serverbin)
    set(wm_serverbin /usr/lib/cups)
  endif()
  set(WM_CUPS_SERVERBIN ${wm_serverbin} CACHE PATH "CUPS' server folder (filters go to its filter/)")
endif()

# WM_CUPS_INSTALL_DIR: where the install rules put CUPS' programs (filter/, backend/). By hand
# (cmake --install) that is WM_CUPS_SERVERBIN, whatever the prefix, since CUPS runs filters from
# its own folder only. A distribution package (WM_PACKAGE=ON) keeps everything under the prefix:
# lib/cups, which is /usr/lib/cups, Debian's CUPS folder, in the Debian package; watermark-queue
# then checks for the filter there.
option(WM_PACKAGE "Install for a distribution package: CUPS' programs under PREFIX/lib/cups" OFF)
if(WM_PACKAGE)
  set(WM_CUPS_INSTALL_DIR lib/cups)
  set(WM_CUPS_SERVERBIN ${CMAKE_INSTALL_PREFIX}/lib/cups)
else()
  set(WM_CUPS_INSTALL_DIR ${WM_CUPS_SERVERBIN})
endif()
