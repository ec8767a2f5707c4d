# Settings shared by the main build and the fuzz build (fuzz/), which compiles the same library folders.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_INCLUDE_CURRENT_DIR OFF)

# Unity builds: a target's sources are compiled in batches, so that Qt, Armadillo and the test framework are parsed
# once per batch instead of once per file. Names at file scope (anonymous namespaces, statics) must therefore be
# unique within a target. Files with options of their own are compiled alone.
option(OST_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${OST_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A test fixture in an anonymous namespace is fine in its own file; in a batch GCC would warn for each test.
  add_compile_options(-Wno-subobject-linkage)
endif()

get_filename_component(OST_ROOT_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_NO_KEYWORDS_FOR_SIGNALS QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
# Console log lines name the source file of a message.
add_compile_definitions(QT_MESSAGELOGCONTEXT)

# Includes are written from the repository root.
include_directories(${OST_ROOT_DIR})

# Every library folder brings its own CMakeLists; folders are added from the bottom layer up.
set(OST_LIBRARY_DIRS
  core/preset core/dsp core/binary core/device
  app/look app
  logic/presets logic/persistence logic/devices logic/curves logic/scenario logic/speakerlib logic/simulation logic/cuscon logic/demo logic/designer
  ui/plots ui/editing ui/demo ui/manager ui/designer ui/controller
  tools
  resources)
