wm_add_fuzzer(arguments SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/arguments.cpp LIBS wm_driver)
