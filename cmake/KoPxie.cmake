# Helpers shared by the folders' CMakeLists.

# kopxie_library(<target> [DEPS <targets>...])
#   One static library from every .cpp under the calling folder. Every folder of src/ is one
#   library; the module, the unit tests and the fuzzers link them.
function(kopxie_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    # A folder whose sources are still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kopxie_test(<target> [SOURCES <files>...] [DEPS <targets>...])
#   A GoogleTest executable registered with ctest. Natively every test case is its own ctest
#   test; under Wine the whole executable is one ctest test (Wine process starts are costly),
#   run inside the build's prefix and serialized, since the tests share its registry and
#   Windows folder.
# A test in headless Chromium: the Python script in this folder, run on the built pxiconf and the
# bundled samples with the given arguments. Skipped (77) where Python or Chromium is missing.
set(KOPXIE_CHROMIUM "" CACHE FILEPATH "Chromium for the browser tests (empty: chromium on PATH)")
function(kopxie_browser_test name script)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME ${name}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/${script}
                     --pxiconf $<TARGET_FILE:pxiconf> --samples ${PROJECT_SOURCE_DIR}/samples
                     ${ARGN} --chromium "${KOPXIE_CHROMIUM}")
  else()
    add_test(NAME ${name} COMMAND sh -c "echo 'SKIP: no python3'; exit 77")
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

function(kopxie_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB_RECURSE A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix
                                            TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
