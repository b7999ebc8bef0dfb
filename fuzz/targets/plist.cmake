wm_add_fuzzer(plist SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/plist.cpp LIBS wm_settings wm_platform_plist)
