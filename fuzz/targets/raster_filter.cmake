wm_add_fuzzer(raster_filter SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/raster_filter.cpp LIBS wm_print)
if(WM_BUILD_TESTS)
  # Writes the target's seeds: make-fuzz-raster-seeds fuzz/corpus/raster_filter
  add_executable(make-fuzz-raster-seeds EXCLUDE_FROM_ALL
                 ${CMAKE_CURRENT_SOURCE_DIR}/targets/seeds/make_raster_seeds.cpp)
  target_link_libraries(make-fuzz-raster-seeds PRIVATE wm_platform_cups)
  wm_warnings(make-fuzz-raster-seeds)
endif()
