wm_add_fuzzer(gif SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/gif.cpp LIBS wm_picture wm_platform_images wm_platform_color)
