wm_add_fuzzer(pdf_input SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/pdf_input.cpp
              LIBS wm_print_pdf wm_fuzz_pdf_checks)
