wm_add_fuzzer(ps_filter SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/ps_filter.cpp LIBS wm_print_ps)
