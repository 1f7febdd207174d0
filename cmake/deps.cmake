# Third-party libraries, all from Debian 12 packages (scripts/deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
find_package(glm REQUIRED)

if(NOT TARGET av_glm)
  add_library(av_glm INTERFACE)
  if(TARGET glm::glm)
    target_link_libraries(av_glm INTERFACE glm::glm)
  else()
    target_link_libraries(av_glm INTERFACE glm)
  endif()
  target_compile_definitions(av_glm INTERFACE GLM_FORCE_XYZW_ONLY GLM_ENABLE_EXPERIMENTAL)
endif()

# stb is header-only in /usr/include/stb.
add_library(av_stb INTERFACE)
target_include_directories(av_stb SYSTEM INTERFACE /usr/include/stb)

# Debian's BulletConfig.cmake is broken; use pkg-config.
pkg_check_modules(BULLET IMPORTED_TARGET bullet)

# Debian's Recast/Detour ships neither CMake nor pkg-config files.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation)
foreach(lib Recast Detour DetourCrowd)
  find_library(${lib}_LIBRARY ${lib})
  if(${lib}_LIBRARY AND RECAST_INCLUDE_DIR AND NOT TARGET recast::${lib})
    add_library(recast::${lib} UNKNOWN IMPORTED)
    set_target_properties(recast::${lib} PROPERTIES
      IMPORTED_LOCATION ${${lib}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${RECAST_INCLUDE_DIR})
  endif()
endforeach()

pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
pkg_check_modules(OPENAL IMPORTED_TARGET openal)
find_package(OpenGL)

if(AV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(AV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
