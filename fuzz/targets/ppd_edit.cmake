wm_add_fuzzer(ppd_edit SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/ppd_edit.cpp LIBS wm_queue_ppd)
