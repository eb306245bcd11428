// Declarations of the four data files: record layouts and keys.
#include "data/files.h"

#include <algorithm>

namespace data {
namespace {

// Lays out the records of the four data files as fixed-width columns and builds from these tables
// the objects the program uses to reach them. A File holds one record buffer, and its Fields are
// windows into that buffer, so assigning to a Field changes the current record in place. Fields
// and Keys are bound by position in the tables, so the order of the table rows matters as much as
// their contents.
constexpr FieldDecl kPeopleFields[] = {
    {"PEO:ID", 0, 10},
    {"PEO:LNAME", 10, 20},
    {"PEO:FNAME", 30, 10},
};
constexpr KeyDecl kPeopleKeys[] = {
    // name            field  duplicates  ignore_case
    {"PEO:ID_KEY", 0, false, true},
    {"PEO:LNAME_KEY", 1, true, true},
};

// Each offset is the previous offset plus the previous width: INC:ACCIDENT starts at 58 and is 60
// wide, so INC:TIME starts at 118. Widening a field moves all those after it.
constexpr FieldDecl kIncidentFields[] = {
    {"INC:LNAME", 0, 20},     {"INC:FNAME", 20, 10},
    {"INC:ID", 30, 10},       {"INC:DEPT", 40, 10},
    {"INC:DATE", 50, 8},      {"INC:ACCIDENT", 58, 60},
    {"INC:TIME", 118, 5},     {"INC:TREATMENT", 123, 60},
    {"INC:TREATOR", 183, 20}, {"INC:GENCOMM", 203, 60},
    {"INC:ORAL", 263, 60},
};
// The number is a position in kIncidentFields, not a byte offset: 2 is INC:ID and 4 is INC:DATE.
// Duplicates are allowed, so one ID can have several incidents.
constexpr KeyDecl kIncidentKeys[] = {
    {"INC:LNAME_KEY", 0, true, true},
    {"INC:ID_KEY", 2, true, true},
    {"INC:DATE_KEY", 4, true, true},
};

constexpr FieldDecl kTreatorFields[] = {
    {"TRE:NAME", 0, 20},
    {"TRE:JOB", 20, 15},
};
constexpr KeyDecl kTreatorKeys[] = {
    {"TRE:TREATOR_KEY", 0, false, true},
};

constexpr FieldDecl kDeptFields[] = {
    {"DEP:DEPT", 0, 10},
};
constexpr KeyDecl kDeptKeys[] = {
    {"DEP:DEPT_KEY", 0, false, true},
};

// Record lengths; each layout above fills its record exactly.
constexpr uint16_t kPeopleLength = 40;
constexpr uint16_t kIncidentLength = 323;
constexpr uint16_t kTreatorLength = 35;
constexpr uint16_t kDeptLength = 10;
static_assert(IsSoundLayout(kPeopleFields, kPeopleKeys, kPeopleLength));
static_assert(IsSoundLayout(kIncidentFields, kIncidentKeys, kIncidentLength));
static_assert(IsSoundLayout(kTreatorFields, kTreatorKeys, kTreatorLength));
static_assert(IsSoundLayout(kDeptFields, kDeptKeys, kDeptLength));
// The record buffers are as long as the longest record.
static_assert(kMaxRecordLength == std::max({kPeopleLength, kIncidentLength,
                                            kTreatorLength, kDeptLength}));

}  // namespace

extern const FileDecl kPeopleDecl{"PEOPLE.DAT",  "PEOPLE",      "PEO",
                                  kPeopleLength, kPeopleFields, kPeopleKeys};
extern const FileDecl kIncidentDecl{"INCIDENT.DAT",  "INCIDENT",
                                    "INC",           kIncidentLength,
                                    kIncidentFields, kIncidentKeys};
extern const FileDecl kTreatorDecl{"TREATOR.DAT",  "TREATOR",
                                   "TRE",          kTreatorLength,
                                   kTreatorFields, kTreatorKeys};
extern const FileDecl kDeptDecl{"DEPT.DAT",  "DEPT",      "DEP",
                                kDeptLength, kDeptFields, kDeptKeys};

// Constant initialization sets the declaration pointer and blanks the buffer before any dynamic
// initialization runs, so the Field constructors can read offsets and widths through the File.
constinit File PEOPLE(kPeopleDecl);
constinit File INCIDENT(kIncidentDecl);
constinit File TREATOR(kTreatorDecl);
constinit File DEPT(kDeptDecl);

// Swaps the extension for .K and two base-36 digits: PEOPLE.DAT with 1 gives PEOPLE.K01, and with
// 36 gives PEOPLE.K10. Requires n from 0 to 1295 for distinct names.
std::string KeyFileName(std::string_view data_file, int n) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(data_file);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".K";
  name += kDigits[(n / 36) % 36];
  name += kDigits[n % 36];
  return name;
}

}  // namespace data

namespace PEO {
data::Field ID(data::PEOPLE, 0), LNAME(data::PEOPLE, 1), FNAME(data::PEOPLE, 2);
data::Key ID_KEY(data::PEOPLE, 0), LNAME_KEY(data::PEOPLE, 1);
}  // namespace PEO

namespace INC {
data::Field LNAME(data::INCIDENT, 0), FNAME(data::INCIDENT, 1),
    ID(data::INCIDENT, 2), DEPT(data::INCIDENT, 3), DATE(data::INCIDENT, 4),
    ACCIDENT(data::INCIDENT, 5), TIME(data::INCIDENT, 6),
    TREATMENT(data::INCIDENT, 7), TREATOR(data::INCIDENT, 8),
    GENCOMM(data::INCIDENT, 9), ORAL(data::INCIDENT, 10);
// These numbers are positions in kIncidentKeys, so ID_KEY is 1 although its field is number 2.
data::Key LNAME_KEY(data::INCIDENT, 0), ID_KEY(data::INCIDENT, 1),
    DATE_KEY(data::INCIDENT, 2);
}  // namespace INC

namespace TRE {
data::Field NAME(data::TREATOR, 0), JOB(data::TREATOR, 1);
data::Key TREATOR_KEY(data::TREATOR, 0);
}  // namespace TRE

namespace DEP {
data::Field DEPT(data::DEPT, 0);
data::Key DEPT_KEY(data::DEPT, 0);
}  // namespace DEP
