wm_add_fuzzer(profile SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/profile.cpp LIBS wm_platform_color)
