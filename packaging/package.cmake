# What the Debian package holds and how CPack builds it (scripts/package).
# The version is the project's, taken from packaging/changelog; dpkg-shlibdeps
# computes the library dependencies from the programs themselves. local-chat
# stays out: a school's server talks to the real Telegram.

set(MARKBOT_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(MARKBOT_DOC_DIR share/doc/markbot)
# Folders the package creates get the usual 0755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Installed under names of their own, stripped: the package carries no
# debugging data.
foreach(program bot sheet-service)
  if(program STREQUAL "bot")
    set(installed markbot)
  else()
    set(installed markbot-${program})
  endif()
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin RENAME ${installed})
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment
    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${installed}\"
    COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(PROGRAMS ${MARKBOT_PACKAGING_DIR}/backup DESTINATION libexec/markbot)

# The settings templates: postinst makes /etc/markbot's files from them once,
# and from then on those files are the operator's.
install(FILES ${MARKBOT_PACKAGING_DIR}/markbot.env ${MARKBOT_PACKAGING_DIR}/sheet-service.env
        DESTINATION share/markbot)
# The schema's steps, for reading; the bot carries the same ones inside.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/db/schema/ DESTINATION share/markbot/schema
        FILES_MATCHING PATTERN "*.sql")
set(MARKBOT_UNITS markbot.service markbot-sheet-service.service markbot-backup.service
                  markbot-backup.timer)
list(TRANSFORM MARKBOT_UNITS PREPEND ${MARKBOT_PACKAGING_DIR}/ OUTPUT_VARIABLE unit_files)
install(FILES ${unit_files} DESTINATION lib/systemd/system)
install(FILES ${MARKBOT_PACKAGING_DIR}/sysusers.conf DESTINATION lib/sysusers.d RENAME markbot.conf)

# Debian keeps the changelog and manual pages compressed, without a time
# stamp in the gzip header.
set(compressed ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${compressed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -9n -c ${MARKBOT_PACKAGING_DIR}/changelog > ${compressed}
  DEPENDS ${MARKBOT_PACKAGING_DIR}/changelog)
set(manual_pages)
foreach(page markbot markbot-sheet-service)
  set(gz ${CMAKE_BINARY_DIR}/package/${page}.1.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND gzip -9n -c ${MARKBOT_PACKAGING_DIR}/man/${page}.1 > ${gz}
    DEPENDS ${MARKBOT_PACKAGING_DIR}/man/${page}.1)
  list(APPEND manual_pages ${gz})
endforeach()
add_custom_target(package-docs ALL DEPENDS ${compressed} ${manual_pages})
install(FILES ${manual_pages} DESTINATION share/man/man1)
install(FILES ${MARKBOT_PACKAGING_DIR}/copyright ${compressed}
              ${CMAKE_SOURCE_DIR}/docs/operator-guide.md
        DESTINATION ${MARKBOT_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME markbot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "markbot maintainers <maintainers@markbot.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telegram bot that keeps teachers' classes and mark sheets")
set(CPACK_PACKAGE_DESCRIPTION
    "A Telegram bot for school teachers: it keeps each teacher's classes and
students, mark-sheet templates with their criteria, asks for every student's
points in the chat and sends the finished mark sheet back as a workbook.
.
The package holds the bot (markbot), the workbook service it uses
(markbot-sheet-service), systemd units for both, a nightly backup timer
(disabled until enabled) and settings templates. The data lives in
PostgreSQL.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl reaches Telegram over TLS and needs the CA certificates, and
# postinst makes the bot's system user with systemd-sysusers; no link shows
# either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ca-certificates, systemd | systemd-standalone-sysusers | systemd-sysusers")
# The database, and pg_dump for the backup timer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "postgresql, postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${MARKBOT_PACKAGING_DIR}/postinst ${MARKBOT_PACKAGING_DIR}/prerm ${MARKBOT_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The package built, checked, installed, upgraded and run as its units run
# it, by scripts/test. A sanitized build is never packaged.
if(NOT MARKBOT_SANITIZE)
  add_test(NAME package_deb
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 900)
endif()
