// The four printed reports, called from the report menu. Each prints every
// record of its file, in the order of one key, to the printer (the spool
// file PRN) and returns when the last page is out or the user pressed
// Ctrl-Esc. They open no screen; the device-error prompt may appear over the
// caller's screen.
//
// Requires: the files are open (KSW's start-up) and the platform devices are
// installed. Guarantees: the file's record that was current when the report
// was called is current again and back in the buffer.
#ifndef KSW_PROGRAM_REPORTS_H_
#define KSW_PROGRAM_REPORTS_H_

// Accidents of INCIDENT.DAT by employee last name (INC:LNAME_KEY).
void EMPLN_RPT();
// Accidents by employee ID (INC:ID_KEY), an empty line after each ID.
void EMPID_RPT();
// Accidents by date (INC:DATE_KEY), an empty line after each date.
void EMPDATE_RPT();
// Caregivers of TREATOR.DAT by name (TRE:TREATOR_KEY), with job titles.
void TREAT_RPT();

#endif  // KSW_PROGRAM_REPORTS_H_
