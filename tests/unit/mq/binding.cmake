# Stand-in MQ libraries for the binding tests, built from one source with
# chosen entry points left out. They land under <build>/testlibs/, never in
# bin/, so that the real program cannot pick them up.
set(PELK_TESTLIB_DIR ${CMAKE_BINARY_DIR}/testlibs)

# pelk_test_mq_library(<target> <subdirectory> <file name> <id> [OMIT_<call> ...])
function(pelk_test_mq_library target subdir file id)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/testlibs/test_mq_library.c)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE TESTLIB_ID=${id} ${ARGN})
  target_compile_options(${target} PRIVATE -Wno-unused-parameter)
  get_filename_component(stem ${file} NAME_WE)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${PELK_TESTLIB_DIR}/${subdir})
  add_dependencies(unit_tests ${target})
endfunction()

if(TARGET unit_tests)
  pelk_test_mq_library(pelk_testmq_server server libmqm_r.so 1)
  pelk_test_mq_library(pelk_testmq_client client libmqic_r.so 2)
  pelk_test_mq_library(pelk_testmq_noclose noclose libtestmq.so 3 OMIT_MQCLOSE)
  pelk_test_mq_library(pelk_testmq_noput1 noput1 libtestmq.so 4 OMIT_MQPUT1)
  pelk_test_mq_library(pelk_testmq_nosub nosub libtestmq.so 5 OMIT_MQSUB OMIT_MQXCNVC)
  pelk_test_mq_library(pelk_testmq_embedded embedded libpelkqm.so 6)
  pelk_test_mq_library(pelk_testmq_minimal minimal libtestmq.so 7
    OMIT_MQCONNX OMIT_MQSUB OMIT_MQSUBRQ OMIT_MQCB OMIT_MQCTL OMIT_MQCRTMH OMIT_MQDLTMH
    OMIT_MQINQMP OMIT_MQSETMP OMIT_MQDLTMP OMIT_MQBUFMH OMIT_MQMHBUF OMIT_MQSTAT OMIT_MQXCNVC)
  pelk_test_mq_library(pelk_testmq_installed installed/lib64 libmqm_r.so 8)
  # A server library whose own dependency cannot be found: it is there, yet
  # does not load (8, not 2). Its dependency sits apart and no run path
  # leads to it.
  add_library(pelk_testmq_dependency SHARED ${CMAKE_CURRENT_LIST_DIR}/testlibs/test_dependency.c)
  set_target_properties(pelk_testmq_dependency PROPERTIES OUTPUT_NAME pelktestdep
                        LIBRARY_OUTPUT_DIRECTORY ${PELK_TESTLIB_DIR}/dependency)
  pelk_test_mq_library(pelk_testmq_needsdep needsdep libmqm_r.so 9 NEEDS_DEPENDENCY)
  target_link_libraries(pelk_testmq_needsdep PRIVATE pelk_testmq_dependency)
  set_target_properties(pelk_testmq_needsdep PROPERTIES SKIP_BUILD_RPATH TRUE)
  target_compile_definitions(unit_tests PRIVATE PELK_TESTLIB_DIR="${PELK_TESTLIB_DIR}")
endif()

# mq/mqi.h and the layout table of its test are generated from the fact
# tables; this fails when either no longer matches what the generator writes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME MqiHeader.IsCurrent
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen/mqi_header.py --check)
  set_tests_properties(MqiHeader.IsCurrent PROPERTIES LABELS unit)
endif()
