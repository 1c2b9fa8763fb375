# What `cmake --install` puts where (GNU folders), the CMake package KelDll::KelDll, keldll.pc,
# and the Debian package that CPack builds from the same install.
#
# Components: Runtime (the library, its setup interface, the simulator), Development (the header,
# the link name, the CMake and pkg-config files) and Demo (the Qt window, in a folder of its own).
# Programs that install without a component (the terminal tool) land in the Debian package too;
# the demo stays out of it, so that the package needs no Qt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KelDll)

target_include_directories(KelDll INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS KelDll EXPORT KelDllTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
# The library loads its setup interface from its own folder.
install(TARGETS KelSetupApi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/KelDll.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(TARGET ostrel-sim)
  install(TARGETS ostrel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

install(EXPORT KelDllTargets NAMESPACE KelDll:: DESTINATION ${KEL_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KelDllConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KelDllConfig.cmake INSTALL_DESTINATION ${KEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KelDllConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KelDllConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KelDllConfigVersion.cmake
  DESTINATION ${KEL_CMAKE_DIR} COMPONENT Development)

# keldll.pc finds its prefix from its own folder, so that an installed tree can be moved.
file(RELATIVE_PATH KEL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KEL_PC_TO_PREFIX "${KEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/keldll.pc.in ${CMAKE_CURRENT_BINARY_DIR}/keldll.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keldll.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# The demo binds libKelDll.so from its own folder: it lives in a folder of its own with links to
# the installed library and setup interface, and a link in the program folder points at it.
if(TARGET KelDll_Demo)
  set(kel_demo_dir ${CMAKE_INSTALL_LIBEXECDIR}/KelDll)
  set(kel_links ${CMAKE_CURRENT_BINARY_DIR}/install-links)
  file(RELATIVE_PATH kel_demo_to_lib ${CMAKE_INSTALL_FULL_LIBEXECDIR}/KelDll
       ${CMAKE_INSTALL_FULL_LIBDIR})
  file(RELATIVE_PATH kel_bin_to_demo ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBEXECDIR}/KelDll/KelDll_Demo)
  file(MAKE_DIRECTORY ${kel_links}/demo ${kel_links}/bin)
  file(CREATE_LINK ${kel_demo_to_lib}/libKelDll.so.${PROJECT_VERSION_MAJOR}
       ${kel_links}/demo/libKelDll.so SYMBOLIC)
  file(CREATE_LINK ${kel_demo_to_lib}/libKelSetupApi.so ${kel_links}/demo/libKelSetupApi.so
       SYMBOLIC)
  file(CREATE_LINK ${kel_bin_to_demo} ${kel_links}/bin/KelDll_Demo SYMBOLIC)
  install(TARGETS KelDll_Demo RUNTIME DESTINATION ${kel_demo_dir} COMPONENT Demo)
  install(FILES ${kel_links}/demo/libKelDll.so ${kel_links}/demo/libKelSetupApi.so
    DESTINATION ${kel_demo_dir} COMPONENT Demo)
  install(FILES ${kel_links}/bin/KelDll_Demo DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Demo)
endif()

# keldll_<version>_amd64.deb: everything but the demo, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keldll)
set(CPACK_PACKAGE_VENDOR "KelDll")
set(CPACK_PACKAGE_CONTACT "KelDll maintainers <keldll@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Access library for the Ostrel multi-channel measuring systems, with a device simulator")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs that link libKelDll.so.1 find it in the package itself (dpkg-shlibdeps runs in the
# package's root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};KelDll;Runtime;/"
  "${CMAKE_BINARY_DIR};KelDll;Development;/"
  "${CMAKE_BINARY_DIR};KelDll;Unspecified;/")
include(CPack)
