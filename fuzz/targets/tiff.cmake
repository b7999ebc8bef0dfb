wm_add_fuzzer(tiff SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/tiff.cpp LIBS wm_picture wm_platform_images wm_platform_color)
