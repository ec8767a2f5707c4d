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
  core/log core/preset core/process core/dsp core/binary core/device
  logic/look logic/presets logic/persistence logic/devices logic/curves logic/scenario logic/speakerlib logic/simulation logic/cuscon logic/demo logic/designer
  ui/kit ui/plots ui/editing ui/demo ui/manager ui/designer ui/controller
  tools
  resources)

# Precompiled headers: the Qt, standard-library and test-framework headers that nearly every file includes, parsed
# once per target instead of once per unity batch, in targets of several batches. A target gets the Qt modules it
# can see through what it links; files with compile options of their own keep their own flags and go without.
option(OST_PRECOMPILE_HEADERS "Precompile each target's common headers" ON)

# Every target whose headers the target can include: its own links and, from there, the interface links.
function(_ost_visible_links target out)
  set(_queue ${target})
  set(_seen)
  while(_queue)
    list(POP_FRONT _queue _t)
    if(_t IN_LIST _seen OR _t MATCHES "^\\$<")
      continue()
    endif()
    # Imported targets of other directories are known here by name only.
    list(APPEND _seen ${_t})
    if(NOT TARGET ${_t})
      continue()
    endif()
    set(_links)
    if(_t STREQUAL target)
      get_target_property(_own ${_t} LINK_LIBRARIES)
      if(_own)
        list(APPEND _links ${_own})
      endif()
    endif()
    get_target_property(_interface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_interface)
      list(APPEND _links ${_interface})
    endif()
    list(APPEND _queue ${_links})
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(_ost_precompile_target dir target)
  get_target_property(_type ${target} TYPE)
  if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  set(_cxx 0)
  foreach(_source IN LISTS _sources)
    if(NOT _source MATCHES "\\.cpp$" OR _source MATCHES "^\\$<")
      continue()
    endif()
    math(EXPR _cxx "${_cxx} + 1")
    get_source_file_property(_options ${_source} DIRECTORY ${dir} COMPILE_OPTIONS)
    get_source_file_property(_flags ${_source} DIRECTORY ${dir} COMPILE_FLAGS)
    if(_options OR _flags)
      set_source_files_properties(${_source} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  # A target of one or two unity batches parses its headers about as often as a header of its own would cost.
  if(_cxx LESS 12)
    return()
  endif()
  _ost_visible_links(${target} _links)
  set(_headers <algorithm> <cmath> <functional> <memory> <vector>)
  if(Qt5::Core IN_LIST _links)
    list(APPEND _headers <QByteArray> <QDebug> <QHash> <QList> <QObject> <QPointer> <QString> <QStringList>
         <QVariant> <QVector>)
  endif()
  if(Qt5::Gui IN_LIST _links)
    list(APPEND _headers <QColor>)
  endif()
  if(Qt5::Widgets IN_LIST _links)
    list(APPEND _headers <QAction> <QDialog> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)
  endif()
  if(Qt5::Sql IN_LIST _links)
    list(APPEND _headers <QSqlDatabase> <QSqlQuery>)
  endif()
  if(Qt5::Test IN_LIST _links)
    list(APPEND _headers <QSignalSpy> <QTest>)
  endif()
  if(GTest::gtest IN_LIST _links)
    list(APPEND _headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# Called once every target is defined: the directory and those below it.
function(ost_precompile_headers dir)
  if(NOT OST_PRECOMPILE_HEADERS)
    return()
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    _ost_precompile_target(${dir} ${_target})
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir IN LISTS _subdirs)
    ost_precompile_headers(${_subdir})
  endforeach()
endfunction()
