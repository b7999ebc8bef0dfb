wm_add_fuzzer(jpeg SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/jpeg.cpp LIBS wm_picture wm_platform_images wm_platform_color)
