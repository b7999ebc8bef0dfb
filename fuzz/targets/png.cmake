wm_add_fuzzer(png SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/png.cpp LIBS wm_picture wm_platform_images wm_platform_color)
