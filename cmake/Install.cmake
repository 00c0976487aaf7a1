# Installation: both libraries, their headers, the velk tool when it is built,
# a CMake package (find_package(velk) gives velk::velk_eng and velk::velk) and
# pkg-config files (velk_eng.pc, velk.pc).  Included at the end of the top
# CMakeLists.txt, once every target exists.
#
# The libraries' versions are those of their headers (VELK_ENG_VERSION_* in
# velk_eng.h, VELK_VERSION_* in velk.h); on ELF platforms each shared object
# is named for its major version (libvelk_eng.so.0 -> libvelk_eng.so.0.1.0).
# The Windows DLLs keep their plain names (velk_eng.dll, libvelk.dll).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# VERSION_VAR receives MAJOR.MINOR.PATCH from the PREFIX_VERSION_* macros of
# HEADER, MAJOR_VAR the major version alone.
function(velk_header_version header prefix version_var major_var)
  file(STRINGS "${header}" lines REGEX "^#define ${prefix}_VERSION_(MAJOR|MINOR|PATCH) ")
  set(parts)
  foreach(part MAJOR MINOR PATCH)
    if(NOT lines MATCHES "#define ${prefix}_VERSION_${part} +([0-9]+)")
      message(FATAL_ERROR "${header} has no ${prefix}_VERSION_${part}")
    endif()
    list(APPEND parts ${CMAKE_MATCH_1})
  endforeach()
  list(GET parts 0 major)
  string(JOIN "." version ${parts})
  set(${version_var} ${version} PARENT_SCOPE)
  set(${major_var} ${major} PARENT_SCOPE)
endfunction()

velk_header_version(${PROJECT_SOURCE_DIR}/include/velk_eng.h VELK_ENG
                    VELK_ENG_LIBRARY_VERSION VELK_ENG_LIBRARY_MAJOR)
velk_header_version(${PROJECT_SOURCE_DIR}/include/velk.h VELK
                    VELK_LIBRARY_VERSION VELK_LIBRARY_MAJOR)

# The include directories given in the source tree hold in the build tree
# only; installed, the targets use the installed include directory.
function(velk_build_tree_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    return()
  endif()
  set(wrapped)
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND wrapped "${dir}")
    else()
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endfunction()

set(VELK_INSTALLED_LIBRARIES velk_eng)
set_target_properties(velk_eng PROPERTIES EXPORT_NAME velk_eng)
if(NOT WIN32)
  set_target_properties(velk_eng PROPERTIES
    VERSION ${VELK_ENG_LIBRARY_VERSION} SOVERSION ${VELK_ENG_LIBRARY_MAJOR})
endif()
if(TARGET velk_accurate)
  list(APPEND VELK_INSTALLED_LIBRARIES velk_accurate)
  set_target_properties(velk_accurate PROPERTIES EXPORT_NAME velk)
  if(NOT WIN32)
    set_target_properties(velk_accurate PROPERTIES
      VERSION ${VELK_LIBRARY_VERSION} SOVERSION ${VELK_LIBRARY_MAJOR})
  endif()
endif()

# The names a project that adds this one as a subdirectory links to, the
# same as those of the installed package.
add_library(velk::velk_eng ALIAS velk_eng)
if(TARGET velk_accurate)
  add_library(velk::velk ALIAS velk_accurate)
endif()

foreach(library IN LISTS VELK_INSTALLED_LIBRARIES)
  velk_build_tree_includes(${library})
endforeach()

install(TARGETS ${VELK_INSTALLED_LIBRARIES} EXPORT velkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velk_eng.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET velk_accurate)
  install(FILES ${PROJECT_SOURCE_DIR}/include/velk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# The tool finds the installed libraries beside its own folder.
if(TARGET velk)
  file(RELATIVE_PATH tool_to_libraries
       "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(velk PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_libraries}")
  install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The CMake package.
set(VELK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velk)
install(EXPORT velkTargets NAMESPACE velk:: DESTINATION ${VELK_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velkConfig.cmake INSTALL_DESTINATION ${VELK_PACKAGE_DIR})
# Before 1.0 a new minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velkConfig.cmake
              ${PROJECT_BINARY_DIR}/velkConfigVersion.cmake
  DESTINATION ${VELK_PACKAGE_DIR})

# pkg-config files, which find the prefix from their own place so that the
# tree may be installed anywhere (cmake --install --prefix DIR).
set(VELK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VELK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/prefix/${VELK_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(VELK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VELK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VELK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

set(VELK_PC_NAME velk_eng)
set(VELK_PC_DESCRIPTION "Chain outputs by Talbot inversion or closed form (drop-in engine)")
set(VELK_PC_VERSION ${VELK_ENG_LIBRARY_VERSION})
set(VELK_PC_LIBRARY velk_eng)
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${PROJECT_BINARY_DIR}/velk_eng.pc @ONLY)
set(VELK_PC_FILES ${PROJECT_BINARY_DIR}/velk_eng.pc)
if(TARGET velk_accurate)
  set(VELK_PC_NAME velk)
  set(VELK_PC_DESCRIPTION "Chain outputs to a requested accuracy with error estimates")
  set(VELK_PC_VERSION ${VELK_LIBRARY_VERSION})
  set(VELK_PC_LIBRARY velk)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${PROJECT_BINARY_DIR}/velk.pc @ONLY)
  list(APPEND VELK_PC_FILES ${PROJECT_BINARY_DIR}/velk.pc)
endif()
install(FILES ${VELK_PC_FILES} DESTINATION ${VELK_PKGCONFIG_DIR})
