// The four browse tables: scrolling lists of one file's records in key order.
//
// Contract shared by all four (each is one instance of the table procedure in
// browse/table.h):
// - Browse mode (ACTION_CODE anything but 4 on entry): the first page of the
//   file is shown with the bar on its first item. Ins adds, Enter and
//   Ctrl-Enter change and Del deletes the record under the bar through the
//   file's update form. Esc and Ctrl-Esc return with ACTION_CODE as it was.
// - Lookup mode (ACTION_CODE 4 on entry): the caller has either read the
//   record to start at (it is the file's current record) or, when its read
//   failed, left the value to start at in the browse key's field of the record
//   buffer with no current record. Enter chooses the record under the bar and
//   returns with ACTION_CODE 0, the record in the buffer and current;
//   Ctrl-Enter opens the change form instead; Esc and Ctrl-Esc return with
//   ACTION_CODE 4.
// - An empty file calls the add form at once; when nothing is added the table
//   returns with ACTION_CODE as it was.
// Requires: the files are open and platform::Install() was called.
#ifndef KSW_PROGRAM_TABLES_H_
#define KSW_PROGRAM_TABLES_H_

// Accidents by employee last name, two to a page, with the last-name locator.
void INCIDENT_TBL();
// Employees by last name (lookup from the accident form).
void PEOPLE_TBL();
// Caregivers by name (lookup from the accident form).
void TREATOR_TBL();
// Departments by name (lookup from the accident form).
void DEPT_TBL();

#endif  // KSW_PROGRAM_TABLES_H_
