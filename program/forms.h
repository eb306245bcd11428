// The four update forms: each adds, changes or deletes one record of its file.
//
// Contract shared by all four: called by the file's browse table with
// ACTION_CODE 1 (add: the record buffer cleared to blanks, no current record),
// 2 (change) or 3 (delete) (both: the record to work on read into the buffer
// and current). On return ACTION_CODE is 0 when the record was written or
// deleted (also after a write failure other than a duplicate key, once the
// stop box was shown), and unchanged when the user left the form (Esc on the
// first field, Ctrl-Esc anywhere). After an add the new record is the file's
// current record, so POINTER gives its number.
#ifndef KSW_PROGRAM_FORMS_H_
#define KSW_PROGRAM_FORMS_H_

// Accidents (INCIDENT.DAT). Chooses the employee, caregiver and department
// through PEOPLE_TBL, TREATOR_TBL and DEPT_TBL in lookup mode; stores today's
// date and the chosen employee's first name in the record.
void INCIDENT_FRM();
// Employees (PEOPLE.DAT); refuses an ID that another employee has.
void PEOPLE_FRM();
// Caregivers (TREATOR.DAT); refuses a name that another caregiver has.
void TREATOR_FRM();
// Departments (DEPT.DAT); refuses a name that another department has.
void DEPT_FRM();

#endif  // KSW_PROGRAM_FORMS_H_
