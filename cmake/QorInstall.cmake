# What `cmake --install` puts into a prefix: the headers under include/quorbase/<folder>/
# (so that `#include "asa/QorAsa.h"` works as in the tree), the three libraries with
# versioned SONAMEs, our DBLIB under the file name the driver loads, the tools, a CMake
# package exporting Quorbase::QorHost, Quorbase::QorPack and Quorbase::QorSa, and
# quorbase.pc. Test doubles are never installed.
include(CMakePackageConfigHelpers)

set(QOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorbase)
set(QOR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quorbase)

# Public headers of every library folder; DBLIB's only public header is its C ABI,
# which the driver's headers include.
foreach(dir IN ITEMS host base dataset design asa)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${QOR_INSTALL_INCLUDEDIR}/${dir}
            COMPONENT Development FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/dblib/dblib.h DESTINATION ${QOR_INSTALL_INCLUDEDIR}/dblib COMPONENT Development)

install(TARGETS QorHost QorPack QorSa EXPORT QuorbaseTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        INCLUDES DESTINATION ${QOR_INSTALL_INCLUDEDIR})

# The driver loads "libdblib7.so" by file name (dlopen), so that is its file name and its
# SONAME; the 7 is its interface level. Nobody links it.
install(TARGETS dblib7 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)

foreach(tool IN ITEMS qorsql qorinit)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "${QOR_TOOL_INSTALL_RPATH}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()

# Quorbase::QorQt is in the package when it was built; the package then needs Qt 6 Widgets.
if(TARGET QorQt)
  set(QOR_PACKAGE_QT TRUE)
else()
  set(QOR_PACKAGE_QT FALSE)
endif()
install(EXPORT QuorbaseTargets NAMESPACE Quorbase:: DESTINATION ${QOR_INSTALL_CMAKEDIR}
        FILE QuorbaseTargets.cmake COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorbaseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorbaseConfig.cmake INSTALL_DESTINATION ${QOR_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorbaseConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorbaseConfig.cmake ${PROJECT_BINARY_DIR}/QuorbaseConfigVersion.cmake
        DESTINATION ${QOR_INSTALL_CMAKEDIR} COMPONENT Development)

# The prefix is found from the file's own place, so an install with --prefix elsewhere works.
file(RELATIVE_PATH QOR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QOR_PC_TO_PREFIX "${QOR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorbase.pc.in ${PROJECT_BINARY_DIR}/quorbase.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorbase.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
