wm_add_fuzzer(job_options SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/job_options.cpp LIBS wm_print)
