wm_add_fuzzer(picture SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/targets/picture.cpp
              LIBS wm_picture wm_platform_images wm_platform_color)

# The program that writes the picture and profile seeds (see targets/seeds/), built on demand.
if(WM_BUILD_TESTS)
  add_executable(make-fuzz-picture-seeds EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_SOURCE_DIR}/targets/seeds/make_picture_seeds.cpp
    ${PROJECT_SOURCE_DIR}/tests/picture_import/fixtures.cpp)
  target_include_directories(make-fuzz-picture-seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(make-fuzz-picture-seeds PRIVATE
    PkgConfig::PNG PkgConfig::JPEG PkgConfig::TIFF PkgConfig::GIF PkgConfig::WEBP PkgConfig::LCMS2)
  wm_warnings(make-fuzz-picture-seeds)
endif()
