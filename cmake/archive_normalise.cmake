# Run by CPack after it made the portable tarball or the Windows zip. CPack 3.25 writes their
# entries in the order the file system lists them, with the owner and the mode they have on disk:
# each archive is written again from its own contents, in name order, owned by root (the tarball)
# or with no owner at all (the zip), with modes 644 and 755, at SOURCE_DATE_EPOCH.
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.contents")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${package}" WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod -R u=rwX,go=rX . WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE members RELATIVE "${work}" LIST_DIRECTORIES true "${work}/*")
  list(SORT members)
  execute_process(COMMAND touch -h -d "@${epoch}" ${members} WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  if(CPACK_GENERATOR STREQUAL "TGZ")
    execute_process(
      COMMAND tar --create --format=gnu --no-recursion --owner=root:0 --group=root:0
              "--mtime=@${epoch}" --file=- ${members}
      COMMAND gzip -9n
      WORKING_DIRECTORY "${work}" OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
  else()
    find_program(CLASSTREE_ZIP zip)
    if(NOT CLASSTREE_ZIP)
      message(FATAL_ERROR "The Windows zip is written with Info-ZIP's zip: install it (zip)")
    endif()
    # No extra fields (owners, Unix times) and no directory entries; the DOS times in UTC.
    set(files "")
    foreach(member IN LISTS members)
      if(NOT IS_DIRECTORY "${work}/${member}")
        list(APPEND files "${member}")
      endif()
    endforeach()
    set(ENV{TZ} UTC0)
    execute_process(COMMAND ${CLASSTREE_ZIP} -X -D -9 -q "${package}" ${files}
                    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
