wm_add_fuzzer(pdf_geometry SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/pdf_geometry.cpp
              LIBS wm_print_pdf)
