# Run by cpack once it has made the zip (a post-build script), while the
# install tree it staged for it, stripped, is still in CPACK_TEMPORARY_DIRECTORY:
# builds the Windows Installer package from those files with wixl, beside the
# zip. (cpack's External generator would do the same, but hands back a .json
# listing of the staged files as a package of its own.)

set(version ${CPACK_PACKAGE_VERSION})
set(msi ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}-${version}.msi)
file(REMOVE ${msi})

# wixl takes a File's Source relative to its working directory.
execute_process(COMMAND ${CPACK_ZMX_WIXL} -D Version=${version} -D SourceDir=. -o ${msi} ${CPACK_ZMX_WXS}
                WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${msi})
  message(FATAL_ERROR "wixl failed (${status})")
endif()

# wixl writes the IncludeMaximum of an UpgradeVersion as the bit of
# IncludeMinimum and drops MigrateFeatures. The row that finds the versions
# to replace must carry 0x1 (keep the installed product's feature choice, so
# a tool installed alone stays alone), 0x100 and 0x200 (from 0.0.0 up to and
# including this version: a rebuild of one version replaces it too).
set(idt ${CPACK_TOPLEVEL_DIRECTORY}/Upgrade.idt)
execute_process(COMMAND ${CPACK_ZMX_MSIINFO} export ${msi} Upgrade
                OUTPUT_FILE ${idt} RESULT_VARIABLE status)
file(READ ${idt} table)
string(REGEX REPLACE "\t[0-9]+\t\tWIX_UPGRADE_DETECTED" "\t769\t\tWIX_UPGRADE_DETECTED" fixed "${table}")
if(NOT status EQUAL 0 OR fixed STREQUAL table)
  message(FATAL_ERROR "no upgrade row in ${msi}")
endif()
file(WRITE ${idt} "${fixed}")
execute_process(COMMAND ${CPACK_ZMX_MSIBUILD} ${msi} -i ${idt} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${status})")
endif()

# The service's log and its backup are its own files, not the package's:
# removed with the product (install mode 2, on removal) so that the folder
# goes too. wixl 0.101 has no RemoveFile element.
set(idt ${CPACK_TOPLEVEL_DIRECTORY}/RemoveFile.idt)
file(WRITE ${idt} "FileKey\tComponent_\tFileName\tDirProperty\tInstallMode\n"
                  "s72\ts72\tL255\ts72\ti2\n"
                  "RemoveFile\tFileKey\n"
                  "ZmxserveLog\tZmxserve\tzmxserve.log\tINSTALLDIR\t2\n"
                  "ZmxserveBackup\tZmxserve\tzmxserve.bak\tINSTALLDIR\t2\n")
execute_process(COMMAND ${CPACK_ZMX_MSIBUILD} ${msi} -i ${idt} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed on the RemoveFile table (${status})")
endif()

# wixl leaves the File table's Version empty, so Windows Installer would treat
# the five binaries as unversioned files, compared by date and hash. Each
# carries the version resource stamped from the project version (a missing
# fourth part is 0), and a versioned file has no hash row.
set(file_version ${version})
string(REGEX MATCHALL "[0-9]+" parts ${version})
list(LENGTH parts count)
if(count EQUAL 3)
  string(APPEND file_version ".0")
endif()
foreach(file zmxmondm.exe zmxcheck.exe zmxserve.exe ZMXUCD32.dll zmxmonap.dll)
  execute_process(COMMAND ${CPACK_ZMX_MSIBUILD} ${msi}
                          -q "UPDATE File SET Version = '${file_version}' WHERE File = '${file}'"
                          -q "DELETE FROM MsiFileHash WHERE File_ = '${file}'"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed on ${file} (${status})")
  endif()
endforeach()

