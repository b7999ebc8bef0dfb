wm_add_fuzzer(text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/text.cpp LIBS wm_text wm_settings wm_canvas wm_platform_plist)
