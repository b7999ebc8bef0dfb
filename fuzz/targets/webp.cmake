wm_add_fuzzer(webp SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/webp.cpp LIBS wm_picture wm_platform_images wm_platform_color)
