wm_add_fuzzer(handoff SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/handoff.cpp LIBS wm_settings)
