# Run by CPack after it made a package, to take out of it what CPack 3.25 takes from the machine.

if(CPACK_GENERATOR STREQUAL "DEB")
  # The members of the .deb's ar archive have the mode of their files on disk, which follows the
  # umask: each member header gets 100644 instead.
  set(fix_modes [=[
    my ($magic, $header);
    open(my $deb, "+<:raw", $ARGV[0]) or die "$ARGV[0]: $!\n";
    read($deb, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$ARGV[0]: not an ar archive\n";
    for (my $at = 8; seek($deb, $at, 0) && read($deb, $header, 60) == 60;) {
        my $size = substr($header, 48, 10) + 0;
        seek($deb, $at + 40, 0) or die "$ARGV[0]: $!\n";
        print $deb "100644  ";
        $at += 60 + $size + $size % 2;
    }
    close($deb) or die "$ARGV[0]: $!\n";
  ]=])
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND perl -e "${fix_modes}" "${package}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  return()
endif()

# The portable tarball and the Windows zip have their entries in the order the file system lists
# them, with the owner and the mode they have on disk: each is written again from its own
# contents, in name order, owned by root (the tarball) or with no owner at all (the zip), with
# modes 644 and 755, at SOURCE_DATE_EPOCH.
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
