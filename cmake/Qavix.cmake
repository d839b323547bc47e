# Small helpers shared by every folder's CMakeLists.txt.
include(GoogleTest)

# Adds each listed folder (relative to the current one) that has a CMakeLists.txt.
function(qavix_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, in name order.
function(qavix_add_all_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# qavix_test(NAME n SOURCES a_test.cpp ... LIBS lib ... [LABEL unit|integration|gui])
# One GoogleTest binary; each test case becomes one ctest test carrying the label.
function(qavix_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_process_env.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE QAVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QAVIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${T_LABEL} TIMEOUT 120)
endfunction()

# qavix_bench(NAME n SOURCES ... LIBS ...): a Google Benchmark program (never run by ctest).
function(qavix_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QAVIX_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark_main Threads::Threads)
  target_compile_definitions(${B_NAME} PRIVATE QAVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# qavix_fuzz(NAME n SOURCES ... LIBS ...): a libFuzzer target, built in the fuzz preset only.
function(qavix_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QAVIX_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

# qavix_module(NAME lib [LIBS ...] [TEST_LIBS ...]): the usual module folder in one line.
# Every *.cpp of the folder except tests goes into the library `lib`; *_test.cpp files form the
# unit test binary lib_test, *_itest.cpp the integration binary lib_itest (spawns peers or servers),
# *_guitest.cpp the gui binary lib_guitest (Qt offscreen). Files are picked up when they appear.
function(qavix_module)
  cmake_parse_arguments(M "" "NAME" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|itest|guitest)\\.cpp$")
  if(sources)
    add_library(${M_NAME} ${sources})
    target_link_libraries(${M_NAME} PUBLIC ${M_LIBS})
  else()
    add_library(${M_NAME} INTERFACE)  # a folder whose first sources are still to come
    target_link_libraries(${M_NAME} INTERFACE ${M_LIBS})
  endif()
  foreach(kind test:unit itest:integration guitest:gui)
    string(REPLACE ":" ";" pair ${kind})
    list(GET pair 0 suffix)
    list(GET pair 1 label)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_${suffix}.cpp)
    if(tests)
      qavix_test(NAME ${M_NAME}_${suffix} SOURCES ${tests} LIBS ${M_NAME} ${M_TEST_LIBS} LABEL ${label})
    endif()
  endforeach()
endfunction()

# qavix_programs_target(): the target `programs`, every program and component library of the tree
# (what a user runs or registers), without tests and benchmarks; scripts/run.sh builds it.
function(qavix_collect_programs dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(found ${${out}})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$"
       AND NOT t MATCHES "_(test|itest|guitest|bench|fuzz)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  foreach(sub IN LISTS subdirs)
    qavix_collect_programs(${sub} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qavix_programs_target)
  set(programs)
  qavix_collect_programs(${PROJECT_SOURCE_DIR} programs)
  add_custom_target(programs)
  add_dependencies(programs ${programs})
endfunction()
