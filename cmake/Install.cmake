# What `cmake --install` installs, and so what the Debian package holds (debian/rules installs
# with these rules): every program, man page and document, the CUPS filter, and the
# administrator's starter settings. A new CUPS program is one install() line here:
#   install(TARGETS pdftowatermark RUNTIME DESTINATION ${WM_CUPS_INSTALL_DIR}/filter
#           PERMISSIONS ${WM_CUPS_PROGRAM_PERMISSIONS})
# (watermark-queue's own rules are in tools/watermark_queue/CMakeLists.txt.)
include(GNUInstallDirs)

install(TARGETS watermark watermark-preview watermark-explain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/watermark.1 docs/watermark-preview.1 docs/watermark-explain.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# CUPS' programs go where CUPS looks for them (WM_CUPS_INSTALL_DIR, cmake/CupsServerBin.cmake),
# writable by root alone: CUPS skips a filter that anyone else could change.
set(WM_CUPS_PROGRAM_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
install(TARGETS rastertowatermark pdftowatermark pstowatermark
        RUNTIME DESTINATION ${WM_CUPS_INSTALL_DIR}/filter PERMISSIONS ${WM_CUPS_PROGRAM_PERMISSIONS})
install(FILES docs/rastertowatermark.8 docs/pdftowatermark.8 docs/pstowatermark.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# The README (with the pictures it shows) and the examples it uses, under share/doc/watermark.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN make-logos.py EXCLUDE)

# The administrator's settings: commented starter files at the paths the filter reads by default
# (src/print/queue_contract.h), outside the prefix like CUPS' own configuration. A file already
# there is kept, so that installing again by hand never overwrites the administrator's edits
# (the Debian package marks these files as configuration files instead).
set(WM_SETTINGS_DIR /etc/cups/watermark)
foreach(name text.plist pictures.plist)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${WM_SETTINGS_DIR}/${name}\")
      message(STATUS \"Kept: \$ENV{DESTDIR}${WM_SETTINGS_DIR}/${name} (already there)\")
    else()
      file(INSTALL DESTINATION \"${WM_SETTINGS_DIR}\" TYPE FILE
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
           FILES \"${PROJECT_SOURCE_DIR}/config/${name}\")
    endif()")
endforeach()
