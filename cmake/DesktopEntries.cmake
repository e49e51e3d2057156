# Run at install time (see resources/CMakeLists.txt): writes the two desktop entries with the installed
# programs' paths and installs them into NOCTURO_ENTRY_DIR.

# A path as an Exec key's program: bare when it needs no quoting, else quoted with the characters the
# desktop entry format reserves inside quotes escaped (then backslashes doubled, as in any string value).
function(nocturo_exec_path path out)
    if(path MATCHES "^[A-Za-z0-9/._+-]+$")
        set(${out} "${path}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "\\" "\\\\" quoted "${path}")
    foreach(reserved "\"" "`" "$")
        string(REPLACE "${reserved}" "\\${reserved}" quoted "${quoted}")
    endforeach()
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

nocturo_exec_path("${NOCTURO_APP}" APP)
nocturo_exec_path("${NOCTURO_FORWARDER}" FORWARDER)
foreach(entry nocturo nocturo-callback)
    configure_file("${NOCTURO_ENTRY_TEMPLATES}/${entry}.desktop.in" "${NOCTURO_ENTRY_SCRATCH}/${entry}.desktop" @ONLY)
    file(INSTALL DESTINATION "${NOCTURO_ENTRY_DIR}" TYPE FILE FILES "${NOCTURO_ENTRY_SCRATCH}/${entry}.desktop")
endforeach()
