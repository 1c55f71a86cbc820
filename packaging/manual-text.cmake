# cmake -DGROFF=groff -DIN=NAME.1 -DOUT=NAME-manual.txt -P manual-text.cmake: the manual page as
# plain ASCII text with CR LF line ends, for the Windows zip (no bold or underline by
# overstriking, which Notepad would show as stray characters). Any warning fails it, as the
# Debian pages fail the package check: a part of the page for Windows may be at fault.
execute_process(
  COMMAND ${GROFF} -t -man -ww -Tascii -P-c -P-b -P-o -P-u ${IN}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors
  RESULT_VARIABLE failed)
if(failed OR errors)
  message(FATAL_ERROR "${GROFF} ${IN}: ${failed} ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
