# What a release holds, and how it is stamped: the tool, the engines'
# companion zmxcheck with its engine files, our ZMXUCD32 and the live
# zmxmonap with the README, in one folder (the tool loads zmxmonap from
# its own folder, and the loader finds ZMXUCD32 there too: on Linux the tool
# names it as $ORIGIN/libZMXUCD32.so). Test substitutes and test programs are
# never installed.

if(WIN32)
  # zmx_version_resource(TARGET DESCRIPTION [MANIFEST]): a VERSIONINFO with
  # the project version, and for the tool also its application manifest.
  function(zmx_version_resource target description)
    set(ZMX_RC_DESCRIPTION "${description}")
    set(ZMX_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
    set(ZMX_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
    set(tweak ${PROJECT_VERSION_TWEAK})
    if(NOT tweak)
      set(tweak 0)
    endif()
    set(ZMX_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${tweak}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(ZMX_RC_FILETYPE VFT_APP)
    else()
      set(ZMX_RC_FILETYPE VFT_DLL)
    endif()
    set(ZMX_RC_MANIFEST "")
    if(ARGC GREATER 2)
      # Resource type 24 (RT_MANIFEST), id 1: the manifest the loader reads
      # when it creates the process.
      set(ZMX_RC_MANIFEST "1 24 \"${ARGV2}\"")
    endif()
    # Two steps: configure_file fills in the variables, file(GENERATE) the
    # file names, which are known only at generation time.
    set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc}.in @ONLY)
    file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
    target_sources(${target} PRIVATE ${rc})
    if(ARGC GREATER 2)
      set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${ARGV2})
    endif()
  endfunction()

  # The tool's manifest asks for asInvoker: no elevation prompt, and no file
  # or registry virtualization, so a log write the user may not make fails
  # instead of landing in the per-user VirtualStore where nobody looks. It
  # sets no activeCodePage: the tool works in the system's ANSI code page, as
  # the agent's libraries do.
  zmx_version_resource(zmxmondm "Pellux-style call interface for IT Vestrion Resource Monitors"
                       ${CMAKE_SOURCE_DIR}/cmake/zmxmondm.manifest)
  # The engines' companion writes files an engine reads (the export): it
  # must never land in the VirtualStore either.
  zmx_version_resource(zmxcheck "Resource monitors for monitoring engines (Zabbix, Icinga 2, Prometheus)"
                       ${CMAKE_SOURCE_DIR}/cmake/zmxmondm.manifest)
  zmx_version_resource(zmxserve "Resource monitors served over HTTP for Prometheus and Zabbix"
                       ${CMAKE_SOURCE_DIR}/cmake/zmxmondm.manifest)
  zmx_version_resource(zmxucd32 "Unicode conversion library (stand-in for the agent's ZMXUCD32)")
  zmx_version_resource(zmxmonap "Monitor API library serving this machine's live resource monitors")
endif()

# Not /usr/local: the tool and its libraries share one folder. The Windows
# build is staged in its build folder, to be copied to a Windows machine.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(WIN32)
    set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install CACHE PATH "Install folder" FORCE)
  else()
    set(CMAKE_INSTALL_PREFIX /opt/zmxmondm CACHE PATH "Install folder" FORCE)
  endif()
endif()

# Import libraries of the DLLs are for building against them; they stay out
# of a plain install and of the packages.
install(TARGETS zmxmondm zmxcheck zmxserve zmxucd32 zmxmonap
        RUNTIME DESTINATION .
        LIBRARY DESTINATION .
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
# The engines' files (Zabbix template and agent parameters, Icinga 2 check
# command, export configuration), in the folders they have here; of the
# agent's parameters only the file for this system, whose program path is
# where this package puts the program.
if(WIN32)
  set(other_system zmxcheck-linux.conf)
else()
  set(other_system zmxcheck-windows.conf)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/engines DESTINATION . PATTERN ${other_system} EXCLUDE)
# The resident exporter's systemd unit (the MSI makes it a Windows service).
if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/zmxserve.service DESTINATION systemd)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  # Beside the zip, a Windows Installer package of the same files, made by
  # wixl and msitools from packaging/zmxmondm.wxs.
  find_program(ZMX_WIXL wixl)
  find_program(ZMX_MSIINFO msiinfo)
  find_program(ZMX_MSIBUILD msibuild)
  if(ZMX_WIXL AND ZMX_MSIINFO AND ZMX_MSIBUILD)
    # Run once the zip is made, over the folder cpack staged for it.
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/msi.cmake)
    set(CPACK_ZMX_WIXL ${ZMX_WIXL})
    set(CPACK_ZMX_MSIINFO ${ZMX_MSIINFO})
    set(CPACK_ZMX_MSIBUILD ${ZMX_MSIBUILD})
    set(CPACK_ZMX_WXS ${CMAKE_SOURCE_DIR}/packaging/zmxmondm.wxs)
  else()
    message(STATUS "wixl, msiinfo or msibuild missing (tools/setup.sh installs them): no .msi")
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} arch)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${arch})
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
