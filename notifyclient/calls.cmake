# The three families of calls beyond notifyclient_RegisterDesktopClient, their tests, and notifyctl.
# Included at the end of this folder's CMakeLists.txt, once the core, the library and the test
# support exist.
target_sources(notifyclient_core PRIVATE src/stubs_messages.cc src/stubs_clients.cc src/stubs_admin.cc)
set(NOTIFYCLIENT_CALL_EXPORTS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/calls_messages.cc ${CMAKE_CURRENT_SOURCE_DIR}/src/calls_clients.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/src/calls_admin.cc)
target_sources(notifyclient PRIVATE ${NOTIFYCLIENT_CALL_EXPORTS})

find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_library(notifyclient_tool_values STATIC tools/values.cc)
target_include_directories(notifyclient_tool_values PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
component_program(notifyctl SOURCES tools/notifyctl.cc tools/calls.cc
                  LIBRARIES notifyclient notifyclient_tool_values CLI11::CLI11 nlohmann_json::nlohmann_json)
target_compile_definitions(notifyctl PRIVATE NOTIFYCTL_VERSION="${PROJECT_VERSION}")

if(BUILD_TESTING)
  target_sources(notifyclient_test_support PRIVATE ${NOTIFYCLIENT_CALL_EXPORTS})
  add_library(notifyclient_wire_layouts STATIC tests/wire_layouts.cc)
  target_include_directories(notifyclient_wire_layouts PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  component_tests(layouts SOURCES tests/wire_layouts_test.cc tools/values_test.cc
                  LIBRARIES notifyclient_wire_layouts notifyclient_tool_values TIMEOUT 60)
  # Talks to the test service, whose threads make it a threaded test.
  component_tests(procedures SOURCES tests/procedures_test.cc tests/reshaping_test.cc
                  LIBRARIES notifyclient_test_support notifyclient_wire_layouts LABELS threads TIMEOUT 240)
  # Wireshark's dissector reads the traffic of every procedure.
  add_executable(notifyclient_wire_calls_client tests/wire_calls_client.cc ${NOTIFYCLIENT_CALL_EXPORTS}
                 src/exports.cc)
  target_include_directories(notifyclient_wire_calls_client PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(notifyclient_wire_calls_client PRIVATE notifyclient_core)
  add_test(NAME notifyclient.wire.tshark_calls
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/wire_check.sh
                   $<TARGET_FILE:notifyclient_testservice_program> $<TARGET_FILE:notifyclient_wire_calls_client>)
  set_tests_properties(notifyclient.wire.tshark_calls PROPERTIES LABELS notifyclient TIMEOUT 120
                       SKIP_RETURN_CODE 77)

  # notifyctl serves itself from the fixed local path, which the reload and C tests use too.
  component_tests(notifyctl SOURCES tests/notifyctl_test.cc
                  LIBRARIES notifyclient_testservice notifyclient_wire_layouts nlohmann_json::nlohmann_json
                  DEFINITIONS NOTIFYCTL="$<TARGET_FILE:notifyctl>" NOTIFYCTL_VERSION="${PROJECT_VERSION}"
                              NOTIFYCLIENT_EXPORTS="${CMAKE_CURRENT_SOURCE_DIR}/exports.txt"
                  DEPENDS notifyctl LABELS threads RESOURCE_LOCK notifyclient_fixed_path TIMEOUT 240)
endif()
