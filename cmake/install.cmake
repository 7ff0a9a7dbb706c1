# Installation and packages.
#
# cncsend reads down.cfg from the folder of its real executable, so the
# program and down.cfg share one folder (lib/cncsend) and bin/ holds a link
# to the program. On Linux down.cfg itself lives in the system's
# configuration folder (/etc/cncsend for the package), where a package
# manager keeps the operator's factors over upgrades; the name beside the
# program is a link to it.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME cncsend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR cncsend)
# Who answers for the package: a packager's own name and address when the
# environment gives them as Debian's tools read them, the project's else.
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(cncsend_maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(cncsend_maintainer_default "cncsend maintainers <maintainers@cncsend.example.org>")
endif()
set(CNCSEND_MAINTAINER "${cncsend_maintainer_default}" CACHE STRING
    "The package's maintainer, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${CNCSEND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sends a machining job to a CNC controller on a serial line")
set(CPACK_STRIP_FILES ON)
set(links ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links})

if(WIN32)
  # One folder to unpack: the program, down.cfg, and a short README and the
  # licence in the console's code page with CR LF line ends.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(readme ${CMAKE_BINARY_DIR}/README.TXT)
  set(licence ${CMAKE_BINARY_DIR}/LICENSE.TXT)
  foreach(pair "packaging/windows/README.txt;${readme}" "LICENSE;${licence}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${target}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/to_oem.py
              ${PROJECT_SOURCE_DIR}/${source} ${target}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/packaging/windows/to_oem.py)
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${readme} ${licence})
  install(TARGETS cncsend RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/down.cfg ${readme} ${licence} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  include(CPack)
  return()
endif()

set(program_dir ${CMAKE_INSTALL_LIBDIR}/cncsend)
if(CMAKE_INSTALL_LIBDIR MATCHES "/")
  set(program_dir lib/cncsend)  # a multiarch libdir has no place for programs
endif()
set(config_dir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/cncsend)
file(RELATIVE_PATH program_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${program_dir}/cncsend)
file(CREATE_LINK ${program_from_bin} ${links}/cncsend SYMBOLIC)
file(CREATE_LINK ${config_dir}/down.cfg ${links}/down.cfg SYMBOLIC)

install(TARGETS cncsend RUNTIME DESTINATION ${program_dir})
install(FILES ${links}/down.cfg DESTINATION ${program_dir})
install(FILES ${links}/cncsend DESTINATION ${CMAKE_INSTALL_BINDIR})
# An installation over an older one keeps the operator's factors.
install(CODE "
  if(NOT EXISTS \"\$ENV{DESTDIR}${config_dir}/down.cfg\")
    file(INSTALL DESTINATION \"${config_dir}\" TYPE FILE
         FILES \"${PROJECT_SOURCE_DIR}/examples/down.cfg\")
  endif()")
if(TARGET cncsim)
  install(TARGETS cncsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# udev rules for the serial lines, as an example the operator copies into
# /etc/udev/rules.d: nothing changes on the system until then.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-cncsend-serial.rules
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual pages and the Debian changelog go in compressed, as Debian's
# tools expect them (gzip -9n: no name or time inside, the same bytes from
# every build).
find_program(GZIP gzip)
set(manuals ${PROJECT_SOURCE_DIR}/man/cncsend.1)
if(TARGET cncsim)
  list(APPEND manuals ${PROJECT_SOURCE_DIR}/man/cncsim.1)
endif()
set(CNCSEND_DEBIAN_VERSION ${PROJECT_VERSION}-1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in
               ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in
               ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
set(compressed)
foreach(file ${manuals} ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
  get_filename_component(name ${file} NAME)
  if(GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
      COMMAND ${GZIP} -9nc ${file} > ${CMAKE_BINARY_DIR}/${name}.gz
      DEPENDS ${file})
    list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
    set(${name}_installed ${CMAKE_BINARY_DIR}/${name}.gz)
  else()
    set(${name}_installed ${file})
  endif()
endforeach()
if(compressed)
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
endif()
foreach(file ${manuals})
  get_filename_component(name ${file} NAME)
  install(FILES ${${name}_installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${changelog.Debian_installed} ${CMAKE_BINARY_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME cncsend)

# The Debian package: dependencies computed from the binaries, down.cfg a
# conffile. Absolute destinations (/etc) need the staging DESTDIR.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${config_dir}/down.cfg\n")
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Lines of at most 80 characters, as the package's description shows them
# (the summary comes first by itself).
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "cncsend streams a job file line by line to a machine controller on a serial"
    "line, one command per line, one reply byte per command, with an operator"
    "dialogue and a progress display. cncsim, a simulated controller on a"
    "pseudo-terminal, comes with it.")
include(CPack)
