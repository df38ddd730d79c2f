/* Nothing: on Windows the reports' lookups run on the thread's own stack,
 * whose reservation and guard pages leave them their room (see
 * run_on_report_stack in os/windows/files.cpp). */
