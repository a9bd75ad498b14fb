# Test payloads and installers, made by the packer under Wine at build time into the build folder.
set(QUIRN_PAYLOADS_DIR ${CMAKE_BINARY_DIR}/payloads)
set(payload_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/payload)
file(MAKE_DIRECTORY ${QUIRN_PAYLOADS_DIR})
# Wine reaches the Linux file system through drive Z:.
set(win_out Z:${QUIRN_PAYLOADS_DIR})
set(win_fix Z:${payload_fixtures})
set(pack ${CMAKE_BINARY_DIR}/wine-run.sh $<TARGET_FILE:packer>)
set(pack_depends packer)

add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/big.bin
  COMMAND ${pack} --generate ${win_out}/big.bin 20971520 7
  DEPENDS ${pack_depends} VERBATIM)

add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/embedded.bin
  COMMAND ${pack} --out ${win_out}/embedded.bin --description ${win_fix}/embedded/install.xml
          --file note=${win_fix}/embedded/note.txt
  DEPENDS ${pack_depends} ${payload_fixtures}/embedded/install.xml ${payload_fixtures}/embedded/note.txt VERBATIM)

set(product_arguments --description ${win_fix}/install.xml
  --file readme=${win_fix}/readme.txt --file config=${win_fix}/data/config.ini --file big=${win_out}/big.bin
  --file empty=${win_fix}/empty.txt --duplicate readme-copy=readme --embed child=${win_out}/embedded.bin)
set(product_depends ${pack_depends} ${QUIRN_PAYLOADS_DIR}/big.bin ${QUIRN_PAYLOADS_DIR}/embedded.bin
  ${payload_fixtures}/install.xml ${payload_fixtures}/readme.txt ${payload_fixtures}/data/config.ini
  ${payload_fixtures}/empty.txt)

add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/plain.bin
  COMMAND ${pack} --out ${win_out}/plain.bin ${product_arguments}
  DEPENDS ${product_depends} VERBATIM)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/solid.bin
  COMMAND ${pack} --out ${win_out}/solid.bin --solid=8 ${product_arguments}
  DEPENDS ${product_depends} VERBATIM)

# Small payloads for the tests that damage copies.
set(small_arguments --description ${win_fix}/install.xml --file readme=${win_fix}/readme.txt
  --file config=${win_fix}/data/config.ini --file empty=${win_fix}/empty.txt --duplicate readme-copy=readme
  --embed child=${win_out}/embedded.bin)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/small.bin
  COMMAND ${pack} --out ${win_out}/small.bin ${small_arguments}
  DEPENDS ${product_depends} VERBATIM)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/small-solid.bin
  COMMAND ${pack} --out ${win_out}/small-solid.bin --solid=2 ${small_arguments}
  DEPENDS ${product_depends} VERBATIM)

# Complete installers: the built installer with its placeholder patched and the payload appended.
set(win_installer Z:$<TARGET_FILE:installer>)
# The tests' build of the installer, with the kill and pause points (QUIRN_KILL_AT,
# QUIRN_PAUSE_AT): the products of the tests that end or hold the real installer at a named
# point are packed with it; every other product gets the shipped build, which ignores both.
set(win_test_installer Z:$<TARGET_FILE:installer_test>)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/setup.exe
  COMMAND ${pack} --out ${win_out}/setup.exe --installer ${win_installer} --solid ${product_arguments}
  DEPENDS ${product_depends} installer VERBATIM)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/setup-auto.exe
  COMMAND ${pack} --out ${win_out}/setup-auto.exe --installer ${win_installer} --override "=>auto"
          --description ${win_fix}/install.xml --file readme=${win_fix}/readme.txt
  DEPENDS ${product_depends} installer VERBATIM)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/setup-bad-implied.exe
  COMMAND ${pack} --out ${win_out}/setup-bad-implied.exe --installer ${win_installer}
          --override "silent=>gui=abc" --override "=>quiet=x;auto"
          --description ${win_fix}/install.xml --file readme=${win_fix}/readme.txt
  DEPENDS ${product_depends} installer VERBATIM)

add_custom_target(test_payloads DEPENDS
  ${QUIRN_PAYLOADS_DIR}/small.bin ${QUIRN_PAYLOADS_DIR}/small-solid.bin
  ${QUIRN_PAYLOADS_DIR}/plain.bin ${QUIRN_PAYLOADS_DIR}/solid.bin ${QUIRN_PAYLOADS_DIR}/setup.exe
  ${QUIRN_PAYLOADS_DIR}/setup-auto.exe ${QUIRN_PAYLOADS_DIR}/setup-bad-implied.exe)
add_dependencies(test_payloads wineprefix)
# Only the engine tests read them; the test programs are defined after this file is included.
function(quirn_payloads_for_engine_tests)
  if(TARGET engine_tests)
    add_dependencies(engine_tests test_payloads)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_payloads_for_engine_tests)
target_compile_definitions(test_support PUBLIC QUIRN_PAYLOADS_DIR="${QUIRN_PAYLOADS_DIR}")

# A description with every kind of dialog record, for the dialog reader's tests.
set(dialog_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/dialogs)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/dialogs.bin
  COMMAND ${pack} --out ${win_out}/dialogs.bin --description Z:${dialog_fixtures}/install.xml
  DEPENDS ${pack_depends} ${dialog_fixtures}/install.xml VERBATIM)
add_custom_target(dialog_payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/dialogs.bin)
add_dependencies(dialog_payloads wineprefix)
add_dependencies(test_support dialog_payloads)

# The sample product that the README's first command installs.
set(sample_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sample)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/sample-setup.exe
  COMMAND ${pack} --out ${win_out}/sample-setup.exe --installer ${win_installer} --solid
          --description Z:${sample_fixtures}/install.xml --file readme.txt=Z:${sample_fixtures}/readme.txt
          --file settings.ini=Z:${sample_fixtures}/bin/settings.ini --file notes.txt=Z:${sample_fixtures}/bin/notes.txt
          --file QuirnSampleUninstall.exe=${win_installer} --file uninstall.xml=Z:${sample_fixtures}/install.xml
  DEPENDS ${pack_depends} installer ${sample_fixtures}/install.xml ${sample_fixtures}/readme.txt
          ${sample_fixtures}/bin/settings.ini ${sample_fixtures}/bin/notes.txt VERBATIM)
add_custom_target(sample_installer ALL DEPENDS ${QUIRN_PAYLOADS_DIR}/sample-setup.exe)
add_dependencies(sample_installer wineprefix)
add_dependencies(test_payloads sample_installer)

# The sample product with descriptions changed as people write them: a comment in the product
# name and a '>' in a condition (it installs as the sample does), an empty name, another root
# element, and a text that is not XML (each refused before anything changes); and the sample
# with a Back button on its copy page, or with a page after the copy that offers Back onto it.
set(xml_variants ${CMAKE_BINARY_DIR}/xml-variants)
file(READ ${sample_fixtures}/install.xml sample_description)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sample_fixtures}/install.xml)
string(REPLACE "<Fullname>Quirn Sample Product</Fullname>" "<Fullname>Quirn Sample Product<!-- (TM) --></Fullname>"
  variant "${sample_description}")
string(REPLACE "Condition=\"[INSTALL_EXTRAS]\"" "Condition=\"[INSTALL_EXTRAS] > 0\"" variant "${variant}")
file(WRITE ${xml_variants}/written.xml.new "${variant}")
string(REPLACE "<Fullname>Quirn Sample Product</Fullname>" "<Fullname><!-- no name yet --></Fullname>"
  variant "${sample_description}")
file(WRITE ${xml_variants}/empty-name.xml.new "${variant}")
string(REPLACE "QuirnGroupInstallation>" "OtherInstallation>" variant "${sample_description}")
file(WRITE ${xml_variants}/other-root.xml.new "${variant}")
file(WRITE ${xml_variants}/not-xml.xml.new "Quirn Sample Product, version 1.0\n")
string(REPLACE "Please wait while the files are copied.</Text>"
  "Please wait while the files are copied.</Text>\n      <Button Name=\"Back\" x=\"190\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\" Disableable=\"1\">&amp;Back</Button>"
  variant "${sample_description}")
file(WRITE ${xml_variants}/back-onto-copy.xml.new "${variant}")
string(REPLACE "</CopyProgress>\n    <RegisterApplication"
  "</CopyProgress>\n    <InPlace w=\"600\" h=\"400\">\n      <Text x=\"20\" y=\"20\" w=\"-20\" h=\"30\">The files are in place</Text>\n      <Button Name=\"Back\" x=\"190\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\">&amp;Back</Button>\n      <Button Name=\"Next\" x=\"100\" y=\"45\" HAlign=\"right\" VAlign=\"bottom\">&amp;Next</Button>\n    </InPlace>\n    <RegisterApplication"
  variant "${sample_description}")
file(WRITE ${xml_variants}/back-after-copy.xml.new "${variant}")
# The sample whose copy page offers Cancel, with thirty more files so that the copy can be
# cancelled while it runs.
string(REPLACE "Please wait while the files are copied.</Text>"
  "Please wait while the files are copied.</Text>\n      <Button x=\"20\" y=\"45\" VAlign=\"bottom\" Action=\"ConfirmExit\">&amp;Cancel</Button>"
  variant "${sample_description}")
set(copies "  <FileSet Name=\"Copies\" Desc=\"Copies of the readme\">\n")
foreach(n RANGE 1 30)
  string(APPEND copies "    <FN Dest=\"[INSTALLDIR]\\copies\" Alias=\"readme.txt\">copy${n}.txt</FN>\n")
endforeach()
string(APPEND copies "  </FileSet>\n  <FileSet Name=\"Uninstaller\"")
string(REPLACE "  <FileSet Name=\"Uninstaller\"" "${copies}" variant "${variant}")
file(WRITE ${xml_variants}/cancel-copy.xml.new "${variant}")
# The sample with an INI key set in the file that QUIRN_SAMPLE_SETTINGS names, a step after the copy
# that a test makes fail.
string(REPLACE "    <Shortcuts>"
  "    <IniFiles>\n      <Add FileName=\"[$QUIRN_SAMPLE_SETTINGS]\" Section=\"Main\" Key=\"Colour\">green</Add>\n    </IniFiles>\n    <Shortcuts>"
  variant "${sample_description}")
file(WRITE ${xml_variants}/ini-step.xml.new "${variant}")
foreach(name written empty-name other-root not-xml back-onto-copy back-after-copy cancel-copy ini-step)
  configure_file(${xml_variants}/${name}.xml.new ${xml_variants}/${name}.xml COPYONLY)
  # The cancel test holds each file of the copy (QUIRN_PAUSE_AT): the tests' build.
  if(name STREQUAL "cancel-copy")
    set(variant_installer installer_test)
  else()
    set(variant_installer installer)
  endif()
  # The packer refuses the descriptions the installer must refuse: those are packed unchecked.
  set(unchecked)
  if(name MATCHES "^(empty-name|other-root|not-xml)$")
    set(unchecked --no-check)
  endif()
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/xml-${name}-setup.exe
    COMMAND ${pack} --out ${win_out}/xml-${name}-setup.exe --installer Z:$<TARGET_FILE:${variant_installer}> --solid ${unchecked}
            --description Z:${xml_variants}/${name}.xml --file readme.txt=Z:${sample_fixtures}/readme.txt
            --file settings.ini=Z:${sample_fixtures}/bin/settings.ini
            --file notes.txt=Z:${sample_fixtures}/bin/notes.txt
            --file QuirnSampleUninstall.exe=Z:$<TARGET_FILE:${variant_installer}>
            --file uninstall.xml=Z:${xml_variants}/${name}.xml
    DEPENDS ${pack_depends} ${variant_installer} ${xml_variants}/${name}.xml ${sample_fixtures}/readme.txt
            ${sample_fixtures}/bin/settings.ini ${sample_fixtures}/bin/notes.txt VERBATIM)
  list(APPEND xml_variant_installers ${QUIRN_PAYLOADS_DIR}/xml-${name}-setup.exe)
endforeach()
add_custom_target(xml_variant_installers DEPENDS ${xml_variant_installers})
add_dependencies(xml_variant_installers wineprefix)
add_dependencies(test_payloads xml_variant_installers)

# The product that the kill harness kills at named points: two replaced originals (one of 20 MiB),
# an uninstaller of its own and its description. killed-setup.exe is the tests' build of the
# installer (its uninstaller too); killed-release-setup.exe, the same product with the shipped
# build, shows that the shipped installer ignores the kill switches.
set(killed_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/killed)
foreach(variant killed killed-release)
  if(variant STREQUAL "killed")
    set(killed_installer_target installer_test)
  else()
    set(killed_installer_target installer)
  endif()
  set(killed_stub Z:$<TARGET_FILE:${killed_installer_target}>)
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/${variant}-setup.exe
    COMMAND ${pack} --out ${win_out}/${variant}-setup.exe --installer ${killed_stub} --level 1
            --description Z:${killed_fixtures}/install.xml --file readme.txt=Z:${killed_fixtures}/readme.txt
            --file big.bin=${win_out}/big.bin --file settings.ini=Z:${killed_fixtures}/settings.ini
            --file change.txt=Z:${killed_fixtures}/change.txt
            --file QuirnKilledUninstall.exe=${killed_stub} --file uninstall.xml=Z:${killed_fixtures}/install.xml
    DEPENDS ${pack_depends} ${killed_installer_target} ${QUIRN_PAYLOADS_DIR}/big.bin ${killed_fixtures}/install.xml
            ${killed_fixtures}/readme.txt ${killed_fixtures}/settings.ini ${killed_fixtures}/change.txt VERBATIM)
endforeach()
add_custom_target(killed_installer ALL DEPENDS ${QUIRN_PAYLOADS_DIR}/killed-setup.exe
  ${QUIRN_PAYLOADS_DIR}/killed-release-setup.exe)
add_dependencies(killed_installer wineprefix)
add_dependencies(test_payloads killed_installer)

# The product installed twice and uninstalled once: registry changes before and after its copy,
# environment and INI changes, a replaced file of the user's, an uninstaller of its own.
set(reinstall_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/reinstall)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/reinstall-setup.exe
  COMMAND ${pack} --out ${win_out}/reinstall-setup.exe --installer ${win_installer} --level 1
          --description Z:${reinstall_fixtures}/install.xml --file readme.txt=Z:${reinstall_fixtures}/readme.txt
          --file settings.ini=Z:${reinstall_fixtures}/settings.ini
          --file QuirnReinstallUninstall.exe=${win_installer} --file uninstall.xml=Z:${reinstall_fixtures}/install.xml
  DEPENDS ${pack_depends} installer ${reinstall_fixtures}/install.xml ${reinstall_fixtures}/readme.txt
          ${reinstall_fixtures}/settings.ini VERBATIM)
add_custom_target(reinstall_installer ALL DEPENDS ${QUIRN_PAYLOADS_DIR}/reinstall-setup.exe)
add_dependencies(reinstall_installer wineprefix)
add_dependencies(test_payloads reinstall_installer)

# The product whose runs start side by side and into other folders, as shipped (the check of
# previous installations off) and with the check on; the tests' build of the installer, whose
# runs the tests hold at named points.
set(onerun_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/onerun)
file(READ ${onerun_fixtures}/install.xml onerun_description)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${onerun_fixtures}/install.xml)
string(REPLACE "<PreviousInstallationCheck>0</PreviousInstallationCheck>"
  "<PreviousInstallationCheck>1</PreviousInstallationCheck>" onerun_checked "${onerun_description}")
file(WRITE ${xml_variants}/onerun-checked.xml.new "${onerun_checked}")
configure_file(${xml_variants}/onerun-checked.xml.new ${xml_variants}/onerun-checked.xml COPYONLY)
foreach(variant onerun onerun-checked)
  if(variant STREQUAL "onerun")
    set(onerun_xml ${onerun_fixtures}/install.xml)
  else()
    set(onerun_xml ${xml_variants}/onerun-checked.xml)
  endif()
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/${variant}-setup.exe
    COMMAND ${pack} --out ${win_out}/${variant}-setup.exe --installer ${win_test_installer} --level 1
            --description Z:${onerun_xml} --file readme.txt=Z:${onerun_fixtures}/readme.txt
            --file settings.ini=Z:${onerun_fixtures}/settings.ini --file notes.txt=Z:${onerun_fixtures}/notes.txt
            --file QuirnOneRunUninstall.exe=${win_test_installer} --file uninstall.xml=Z:${onerun_xml}
    DEPENDS ${pack_depends} installer_test ${onerun_xml} ${onerun_fixtures}/readme.txt ${onerun_fixtures}/settings.ini
            ${onerun_fixtures}/notes.txt VERBATIM)
  list(APPEND onerun_installers ${QUIRN_PAYLOADS_DIR}/${variant}-setup.exe)
endforeach()
add_custom_target(onerun_installers ALL DEPENDS ${onerun_installers})
add_dependencies(onerun_installers wineprefix)
add_dependencies(test_payloads onerun_installers)

# File sets and two embedded installations, each with its own description.
set(fileset_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/filesets)
set(win_fs Z:${fileset_fixtures})
foreach(child first second)
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/filesets-${child}.bin
    COMMAND ${pack} --out ${win_out}/filesets-${child}.bin --description ${win_fs}/${child}.xml
            --file one=${win_fs}/one.txt --file two=${win_fs}/two.txt
    DEPENDS ${pack_depends} ${fileset_fixtures}/${child}.xml ${fileset_fixtures}/one.txt ${fileset_fixtures}/two.txt
    VERBATIM)
endforeach()
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/filesets.bin
  COMMAND ${pack} --out ${win_out}/filesets.bin --description ${win_fs}/install.xml
          --file readme=${win_fs}/readme.txt --file bintool.exe=${win_fs}/tool.exe --file AppIcon=${win_fs}/app.ico
          --embed first=${win_out}/filesets-first.bin --embed second=${win_out}/filesets-second.bin
  DEPENDS ${pack_depends} ${fileset_fixtures}/install.xml ${fileset_fixtures}/readme.txt ${fileset_fixtures}/tool.exe
          ${fileset_fixtures}/app.ico ${QUIRN_PAYLOADS_DIR}/filesets-first.bin ${QUIRN_PAYLOADS_DIR}/filesets-second.bin
  VERBATIM)
add_custom_target(fileset_payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/filesets.bin)
add_dependencies(fileset_payloads wineprefix)
add_dependencies(test_payloads fileset_payloads)

# An installer whose description filters, prints and verifies its command-line arguments.
set(override_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/overrides)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/overrides-setup.exe
  COMMAND ${pack} --out ${win_out}/overrides-setup.exe --installer ${win_installer}
          --description Z:${override_fixtures}/install.xml
  DEPENDS ${pack_depends} installer ${override_fixtures}/install.xml VERBATIM)
add_custom_target(override_installer DEPENDS ${QUIRN_PAYLOADS_DIR}/overrides-setup.exe)
add_dependencies(override_installer wineprefix)
add_dependencies(test_payloads override_installer)

# The installation procedure's product: text files, a generated binary, an empty file.
set(install_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/install)
set(win_inst Z:${install_fixtures})
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/install-blob.bin
  COMMAND ${pack} --generate ${win_out}/install-blob.bin 70001 11
  DEPENDS ${pack_depends} VERBATIM)
set(install_arguments --description ${win_inst}/install.xml
  --file readme=${win_inst}/readme.txt --file config=${win_inst}/config.ini
  --file template=${win_inst}/settings.txt --file blob=${win_out}/install-blob.bin
  --file empty=${win_inst}/empty.txt --duplicate readme-copy=readme --duplicate copy-of-copy=readme-copy
  --duplicate empty-copy=empty)
set(install_depends ${pack_depends} ${QUIRN_PAYLOADS_DIR}/install-blob.bin ${install_fixtures}/install.xml
  ${install_fixtures}/readme.txt ${install_fixtures}/config.ini ${install_fixtures}/settings.txt
  ${install_fixtures}/empty.txt)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/install-files.bin
  COMMAND ${pack} --out ${win_out}/install-files.bin --solid=2 ${install_arguments}
  DEPENDS ${install_depends} VERBATIM)
# The same files with registry, environment and INI actions.
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/install-actions.bin
  COMMAND ${pack} --out ${win_out}/install-actions.bin --description ${win_inst}/actions.xml
          --file readme=${win_inst}/readme.txt --file config=${win_inst}/config.ini
  DEPENDS ${pack_depends} ${install_fixtures}/actions.xml ${install_fixtures}/readme.txt ${install_fixtures}/config.ini
  VERBATIM)
add_custom_target(install_payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/install-files.bin
  ${QUIRN_PAYLOADS_DIR}/install-actions.bin)
add_dependencies(install_payloads wineprefix)
# The same files solid in many chunks, the blob spread over most of them.
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/install-chunks.bin
  COMMAND ${pack} --out ${win_out}/install-chunks.bin --solid=6 ${install_arguments}
  DEPENDS ${install_depends} VERBATIM)
add_custom_target(chunked_install_payload DEPENDS ${QUIRN_PAYLOADS_DIR}/install-chunks.bin)
add_dependencies(chunked_install_payload wineprefix)
add_dependencies(install_payloads chunked_install_payload)
function(quirn_install_payloads_for_windows_tests)
  if(TARGET windows_tests)
    add_dependencies(windows_tests install_payloads)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_install_payloads_for_windows_tests)

# Products of a description only, packed as NAME-setup.exe from fixtures/NAME for the console
# tests.
function(quirn_console_product name)
  set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${name})
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/${name}-setup.exe
    COMMAND ${pack} --out ${win_out}/${name}-setup.exe --installer ${win_installer}
            --description Z:${fixtures}/install.xml
    DEPENDS ${pack_depends} installer ${fixtures}/install.xml VERBATIM)
  add_custom_target(${name}-installer DEPENDS ${QUIRN_PAYLOADS_DIR}/${name}-setup.exe)
  add_dependencies(${name}-installer wineprefix)
endfunction()
# A product whose pages the console walks: an AutoNext page, a hidden page, a page with an edit
# field and a check box, PostInstall and Finish.
quirn_console_product(walk)
# A product with a password field, a debug expression and a program run that use the password.
quirn_console_product(secrets)
function(quirn_console_products_for_console_tests)
  if(TARGET console_tests)
    add_dependencies(console_tests walk-installer secrets-installer)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_console_products_for_console_tests)

# A description whose environment, INI, file-modification, shortcut and firewall actions the
# Windows tests run.
set(actions_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/actions)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/actions-install.bin
  COMMAND ${pack} --out ${win_out}/actions-install.bin --description Z:${actions_fixtures}/install.xml
  DEPENDS ${pack_depends} ${actions_fixtures}/install.xml VERBATIM)
add_custom_target(actions_payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/actions-install.bin)
add_dependencies(actions_payloads wineprefix)
function(quirn_actions_payloads_for_windows_tests)
  if(TARGET windows_tests)
    add_dependencies(windows_tests actions_payloads)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_actions_payloads_for_windows_tests)

# The RunFiles action lists the Windows tests run, with two product files.
set(runfiles_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/runfiles)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/runfiles-install.bin
  COMMAND ${pack} --out ${win_out}/runfiles-install.bin --description Z:${runfiles_fixtures}/install.xml
          --file note=Z:${runfiles_fixtures}/note.txt --file tool=Z:${runfiles_fixtures}/tool.exe
  DEPENDS ${pack_depends} ${runfiles_fixtures}/install.xml ${runfiles_fixtures}/note.txt
          ${runfiles_fixtures}/tool.exe VERBATIM)
add_custom_target(runfiles-payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/runfiles-install.bin)
add_dependencies(runfiles-payloads wineprefix)
function(quirn_runfiles_payloads_for_windows_tests)
  if(TARGET windows_tests)
    add_dependencies(windows_tests runfiles-payloads)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_runfiles_payloads_for_windows_tests)

# The window tests' product: every page element kind, buttons, fields, tasks and documents.
set(gui_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/gui)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/gui.bin
  COMMAND ${pack} --out ${win_out}/gui.bin --description Z:${gui_fixtures}/install.xml
          --file notes=Z:${gui_fixtures}/notes.txt --file broken=Z:${gui_fixtures}/broken.txt
          --file page=Z:${gui_fixtures}/page.html --description-file splash=Z:${gui_fixtures}/splash.png
  DEPENDS ${pack_depends} ${gui_fixtures}/install.xml ${gui_fixtures}/notes.txt ${gui_fixtures}/broken.txt
          ${gui_fixtures}/page.html ${gui_fixtures}/splash.png VERBATIM)
# The field tests' product: a page of directory, disk-space and password fields over one file.
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/fields.bin
  COMMAND ${pack} --out ${win_out}/fields.bin --description Z:${gui_fixtures}/fields.xml
          --file notes=Z:${gui_fixtures}/notes.txt
  DEPENDS ${pack_depends} ${gui_fixtures}/fields.xml ${gui_fixtures}/notes.txt VERBATIM)
# The sample's description alone, for the layout tests of its pages.
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/sample.bin
  COMMAND ${pack} --out ${win_out}/sample.bin --no-check --description Z:${sample_fixtures}/install.xml
  DEPENDS ${pack_depends} ${sample_fixtures}/install.xml VERBATIM)
# A frameless themed product for the layout tests: owner-drawn buttons, check boxes and radio
# buttons, a picture, a task list, long labels, an HTML and an RTF document.
set(themed_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/themed)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/themed.bin
  COMMAND ${pack} --out ${win_out}/themed.bin --description Z:${themed_fixtures}/install.xml
          --file logo=Z:${themed_fixtures}/logo.png --file about=Z:${themed_fixtures}/about.html
          --file licence=Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures/rtf/readme.writer.rtf
  DEPENDS ${pack_depends} ${themed_fixtures}/install.xml ${themed_fixtures}/logo.png ${themed_fixtures}/about.html
          ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/rtf/readme.writer.rtf VERBATIM)
add_custom_target(gui_payloads DEPENDS ${QUIRN_PAYLOADS_DIR}/gui.bin ${QUIRN_PAYLOADS_DIR}/fields.bin
  ${QUIRN_PAYLOADS_DIR}/sample.bin ${QUIRN_PAYLOADS_DIR}/themed.bin)
add_dependencies(gui_payloads wineprefix)
add_dependencies(test_support gui_payloads)
# The window tests run the sample installer as a person does.
function(quirn_payloads_for_gui_tests)
  if(TARGET gui_tests)
    add_dependencies(gui_tests sample_installer)
  endif()
endfunction()
cmake_language(DEFER CALL quirn_payloads_for_gui_tests)

# The product whose installation the tests kill: a replaced original, a 50 MB file, registry
# values and a waited program.
set(interrupted_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/interrupted)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/interrupted-big.bin
  COMMAND ${pack} --generate ${win_out}/interrupted-big.bin 52428800 13
  DEPENDS ${pack_depends} VERBATIM)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/interrupted-setup.exe
  COMMAND ${pack} --out ${win_out}/interrupted-setup.exe --installer ${win_installer} --level 1
          --description Z:${interrupted_fixtures}/install.xml --file readme.txt=Z:${interrupted_fixtures}/readme.txt
          --file big.bin=${win_out}/interrupted-big.bin --file uninstall.xml=Z:${interrupted_fixtures}/install.xml
  DEPENDS ${pack_depends} installer ${QUIRN_PAYLOADS_DIR}/interrupted-big.bin ${interrupted_fixtures}/install.xml
          ${interrupted_fixtures}/readme.txt VERBATIM)
add_custom_target(interrupted_installer DEPENDS ${QUIRN_PAYLOADS_DIR}/interrupted-setup.exe)
add_dependencies(interrupted_installer wineprefix)
add_dependencies(test_payloads interrupted_installer)

# The product whose runs are handed action logs that they did not write.
set(trust_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/trust)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/trust-setup.exe
  COMMAND ${pack} --out ${win_out}/trust-setup.exe --installer ${win_installer}
          --description Z:${trust_fixtures}/install.xml --file readme.txt=Z:${trust_fixtures}/readme.txt
          --file uninstall.xml=Z:${trust_fixtures}/install.xml
  DEPENDS ${pack_depends} installer ${trust_fixtures}/install.xml ${trust_fixtures}/readme.txt VERBATIM)
add_custom_target(trust_installer DEPENDS ${QUIRN_PAYLOADS_DIR}/trust-setup.exe)
add_dependencies(trust_installer wineprefix)
add_dependencies(test_payloads trust_installer)

# A product that changes a settings file that Python's configparser wrote (tests/ini-python.sh).
set(ini_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ini)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/ini-setup.exe
  COMMAND ${pack} --out ${win_out}/ini-setup.exe --installer ${win_installer}
          --description Z:${ini_fixtures}/install.xml --file uninstall.xml=Z:${ini_fixtures}/install.xml
          --file QuirnIniUninstall.exe=${win_installer}
  DEPENDS ${pack_depends} installer ${ini_fixtures}/install.xml VERBATIM)
add_custom_target(ini_installer DEPENDS ${QUIRN_PAYLOADS_DIR}/ini-setup.exe)
add_dependencies(ini_installer wineprefix)
add_dependencies(test_payloads ini_installer)

# A product file whose name and folder are not ASCII, listed in a UTF-8 file list.
set(unicode_folder "${CMAKE_BINARY_DIR}/unicode-names/Ünïcødé フォルダ")
file(WRITE "${unicode_folder}/名前 ü.txt" "a file of another alphabet\n")
file(WRITE ${CMAKE_BINARY_DIR}/unicode-names/files.txt "名前 ü.txt=Z:${unicode_folder}/名前 ü.txt\n")
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/unicode-names.bin
  COMMAND ${pack} --out ${win_out}/unicode-names.bin --description ${win_fix}/install.xml
          --file-list Z:${CMAKE_BINARY_DIR}/unicode-names/files.txt
  DEPENDS ${pack_depends} ${payload_fixtures}/install.xml ${CMAKE_BINARY_DIR}/unicode-names/files.txt VERBATIM)
add_custom_target(unicode_names_payload DEPENDS ${QUIRN_PAYLOADS_DIR}/unicode-names.bin)
add_dependencies(unicode_names_payload wineprefix)
add_dependencies(test_payloads unicode_names_payload)

# A product of two versions installed over each other, with the user's files in its folders; the
# tests' build of the installer, since its runs are killed at named points.
set(secondrun_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/secondrun)
foreach(version 1 2)
  if(version EQUAL 1)
    set(secondrun_description install.xml)
    set(secondrun_changed tool.txt)
  else()
    set(secondrun_description version2.xml)
    set(secondrun_changed extra.txt)
  endif()
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/secondrun-${version}.exe
    COMMAND ${pack} --out ${win_out}/secondrun-${version}.exe --installer ${win_test_installer} --level 1
            --description Z:${secondrun_fixtures}/${secondrun_description}
            --file app.txt=Z:${secondrun_fixtures}/app-${version}.txt
            --file ${secondrun_changed}=Z:${secondrun_fixtures}/${secondrun_changed}
            --file sample.txt=Z:${secondrun_fixtures}/sample.txt
            --file QuirnSecondRunUninstall.exe=${win_test_installer}
            --file uninstall.xml=Z:${secondrun_fixtures}/${secondrun_description}
    DEPENDS ${pack_depends} installer_test ${secondrun_fixtures}/${secondrun_description}
            ${secondrun_fixtures}/app-${version}.txt ${secondrun_fixtures}/${secondrun_changed}
            ${secondrun_fixtures}/sample.txt VERBATIM)
  list(APPEND secondrun_installers ${QUIRN_PAYLOADS_DIR}/secondrun-${version}.exe)
endforeach()
add_custom_target(secondrun_installers ALL DEPENDS ${secondrun_installers})
add_dependencies(secondrun_installers wineprefix)
add_dependencies(test_payloads secondrun_installers)

# The product that ordinary users attack through what its elevated runs read.
set(attack_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/attacks)
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/attacks-setup.exe
  COMMAND ${pack} --out ${win_out}/attacks-setup.exe --installer ${win_installer}
          --description Z:${attack_fixtures}/install.xml --file readme.txt=Z:${attack_fixtures}/readme.txt
          --file uninstall.xml=Z:${attack_fixtures}/install.xml --file QuirnAttackUninstall.exe=${win_installer}
  DEPENDS ${pack_depends} installer ${attack_fixtures}/install.xml ${attack_fixtures}/readme.txt VERBATIM)
add_custom_target(attacks_installer DEPENDS ${QUIRN_PAYLOADS_DIR}/attacks-setup.exe)
add_dependencies(attacks_installer wineprefix)
add_dependencies(test_payloads attacks_installer)

# A product written from scratch that installs wherever its user chooses, in variants: with and
# without UseOld on its folder, a double quote in its name, another name over the same folder, and
# a name in double quotes, which the Uninstall entry's command cannot give back whole.
set(anywhere_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/anywhere)
set(anywhere_variants ${CMAKE_BINARY_DIR}/anywhere-variants)
file(READ ${anywhere_fixtures}/install.xml anywhere_description)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${anywhere_fixtures}/install.xml)
foreach(row "anywhere;Kestrel Notes;" "anywhere-useold;Kestrel Notes; UseOld=\"1\""
            "anywhere-quoted;Kestrel 12\" Notes;" "anywhere-renamed;Kestrel Notes Studio;"
            "anywhere-enclosed;\"Kestrel Notes\";")
  list(GET row 0 name)
  list(GET row 1 fullname)
  list(GET row 2 useold)
  string(REPLACE "@FULLNAME@" "${fullname}" variant "${anywhere_description}")
  string(REPLACE "@USEOLD@" "${useold}" variant "${variant}")
  file(WRITE ${anywhere_variants}/${name}.xml.new "${variant}")
  configure_file(${anywhere_variants}/${name}.xml.new ${anywhere_variants}/${name}.xml COPYONLY)
  add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/${name}-setup.exe
    COMMAND ${pack} --out ${win_out}/${name}-setup.exe --installer ${win_installer} --level 1
            --description Z:${anywhere_variants}/${name}.xml --file readme.txt=Z:${anywhere_fixtures}/readme.txt
            --file notes.txt=Z:${anywhere_fixtures}/notes.txt --file KestrelUninstall.exe=${win_installer}
            --file uninstall.xml=Z:${anywhere_variants}/${name}.xml
    DEPENDS ${pack_depends} installer ${anywhere_variants}/${name}.xml ${anywhere_fixtures}/readme.txt
            ${anywhere_fixtures}/notes.txt VERBATIM)
  list(APPEND anywhere_installers ${QUIRN_PAYLOADS_DIR}/${name}-setup.exe)
endforeach()
# The first product in the tests' build, installer and uninstaller, for the test that holds the
# uninstaller after it wrote its copy (QUIRN_PAUSE_AT).
add_custom_command(OUTPUT ${QUIRN_PAYLOADS_DIR}/anywhere-points-setup.exe
  COMMAND ${pack} --out ${win_out}/anywhere-points-setup.exe --installer ${win_test_installer} --level 1
          --description Z:${anywhere_variants}/anywhere.xml --file readme.txt=Z:${anywhere_fixtures}/readme.txt
          --file notes.txt=Z:${anywhere_fixtures}/notes.txt --file KestrelUninstall.exe=${win_test_installer}
          --file uninstall.xml=Z:${anywhere_variants}/anywhere.xml
  DEPENDS ${pack_depends} installer_test ${anywhere_variants}/anywhere.xml ${anywhere_fixtures}/readme.txt
          ${anywhere_fixtures}/notes.txt VERBATIM)
list(APPEND anywhere_installers ${QUIRN_PAYLOADS_DIR}/anywhere-points-setup.exe)
add_custom_target(anywhere_installers DEPENDS ${anywhere_installers})
add_dependencies(anywhere_installers wineprefix)
add_dependencies(test_payloads anywhere_installers)
