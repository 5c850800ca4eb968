// Error codes shared by every module. 0 is success; 1..8 are the line errors
// whose messages the statement loop prints.
#ifndef NIBL_SOURCE_ERRORS_H_
#define NIBL_SOURCE_ERRORS_H_

namespace nibl {

enum ErrorCode : int {
  ERR_NONE = 0,
  ERR_SYNTAX = 1,
  ERR_OPERAND = 2,
  ERR_TOO_MANY = 3,
  ERR_REDEFINED = 4,
  ERR_NO_MEMORY = 5,
  ERR_UNDEFINED = 6,
  ERR_OVERFLOW = 7,
  ERR_DIVIDE = 8,
};

}  // namespace nibl

#endif  // NIBL_SOURCE_ERRORS_H_
