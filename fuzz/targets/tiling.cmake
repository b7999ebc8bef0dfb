wm_add_fuzzer(tiling SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/tiling.cpp LIBS wm_picture)
