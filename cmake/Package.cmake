# Installation and packaging. Linux: a Debian package (CPack DEB) with the
# programs in /usr/bin, a manual page for each, the README and the schemas,
# and the systemd services and timers of an installation instance (the
# nightly run, the re-checks) with their generator, account and set-up
# command. Windows: a .zip (CPack ZIP) with the
# .exe programs, the README, the schemas, the Task Scheduler definition and
# the template of its wrapper.
#
# SEQCHK_PROGRAMS lists the programs the build makes (app/ and tools/*.cpp).

set(CPACK_PACKAGE_NAME seqchkrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "SeqChkRun")
set(CPACK_PACKAGE_CONTACT "SeqChkRun maintainers <seqchkrun@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly check of the booking sequences of the shop floor")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "SeqChkRun reads the bookings of the shop floor in time order, scope by scope, and marks every\n"
  "booking that breaks the sequence of opening and closing bookings. With its companions\n"
  "seqchk-ini (the enciphered login), seqchk-gen (generated bookings), seqchk-report (the\n"
  "findings as a page) and seqchk-mark (a re-check request), and the systemd units of a nightly\n"
  "run and of the re-checks per installation.")
# The programs go without their debugging symbols.
set(CPACK_STRIP_FILES ON)

install(TARGETS ${SEQCHK_PROGRAMS} RUNTIME DESTINATION bin)

if(WIN32)
  install(FILES README.md DESTINATION .)
  install(DIRECTORY sql DESTINATION .)
  install(FILES packaging/windows/SeqChkRun-task.xml packaging/windows/run-seqchk.cmd.template
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME seqchkrun-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(SEQCHK_SHARE share/seqchkrun)
set(SEQCHK_DOC share/doc/seqchkrun)

# Manual pages, one per program, compressed as Debian keeps them.
file(GLOB SEQCHK_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/*.[18])
set(SEQCHK_MAN_GZ)
foreach(page ${SEQCHK_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c '${page}' > '${gz}'"
    DEPENDS ${page} VERBATIM)
  list(APPEND SEQCHK_MAN_GZ ${gz})
  install(FILES ${gz} DESTINATION share/man/man${section})
endforeach()
add_custom_target(seqchk_man ALL DEPENDS ${SEQCHK_MAN_GZ})

# The schemas are data of seqchkrun-instance --create-sqlite (a system may
# leave /usr/share/doc out); the documentation links to them.
install(DIRECTORY sql DESTINATION ${SEQCHK_SHARE})
install(FILES README.md DESTINATION ${SEQCHK_DOC})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SEQCHK_DOC}\")
  file(CREATE_LINK ../../seqchkrun/sql \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SEQCHK_DOC}/sql\" SYMBOLIC)")

# systemd: the units, their generator and wrapper, the account, the set-up.
# The folders are those of the machine's systemd (Debian 12 keeps units in
# /lib/systemd/system, later releases in /usr/lib): a package that put them
# beside systemd's own through the other name of a merged /usr would confuse
# dpkg about who owns the folder.
function(seqchk_systemd_dir out variable fallback)
  pkg_get_variable(found systemd ${variable})
  if(NOT found)
    set(found ${fallback})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
seqchk_systemd_dir(SEQCHK_UNIT_DIR systemdsystemunitdir /usr/lib/systemd/system)
seqchk_systemd_dir(SEQCHK_GENERATOR_DIR systemdsystemgeneratordir /usr/lib/systemd/system-generators)
seqchk_systemd_dir(SEQCHK_SYSUSERS_DIR sysusersdir /usr/lib/sysusers.d)
install(FILES packaging/systemd/seqchkrun@.service packaging/systemd/seqchkrun@.timer
              packaging/systemd/seqchkrun-recheck@.service packaging/systemd/seqchkrun-recheck@.timer
        DESTINATION ${SEQCHK_UNIT_DIR})
install(FILES packaging/systemd/seqchkrun.sysusers DESTINATION ${SEQCHK_SYSUSERS_DIR} RENAME seqchkrun.conf)
install(PROGRAMS packaging/systemd/seqchkrun-generator DESTINATION ${SEQCHK_GENERATOR_DIR})
install(PROGRAMS packaging/systemd/seqchkrun-service DESTINATION lib/seqchkrun)
install(PROGRAMS packaging/systemd/seqchkrun-instance DESTINATION sbin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# systemd-sysusers makes the account; sqlite3 makes a database at set-up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers | adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
