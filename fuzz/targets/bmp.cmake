wm_add_fuzzer(bmp SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/bmp.cpp LIBS wm_picture wm_platform_images wm_platform_color)
