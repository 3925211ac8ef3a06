# Debian's hardening build flags (dpkg-buildflags with every hardening feature
# on: stack protector, fortified functions, read-only relocations, immediate
# binding), for every build that may be packaged: scripts/test's package test
# packs and runs the release build of build/, the programs a school gets.
# The sanitizer and fuzz builds do without them: _FORTIFY_SOURCE and
# AddressSanitizer get in each other's way, and those builds are never packed.

find_program(MARKBOT_DPKG_BUILDFLAGS dpkg-buildflags)
if(MARKBOT_SANITIZE OR MARKBOT_FUZZ)
  return()
endif()
if(NOT MARKBOT_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
  return()
endif()

function(markbot_debian_flags variable out)
  # Run in the source folder: the flags map it to "." in the debugging data.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${MARKBOT_DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

markbot_debian_flags(CPPFLAGS markbot_cppflags)
markbot_debian_flags(CXXFLAGS markbot_cxxflags)
markbot_debian_flags(LDFLAGS markbot_ldflags)
add_compile_options(${markbot_cppflags} ${markbot_cxxflags})
add_link_options(${markbot_ldflags})
